/*
 * Turns a BoardProblem into the one line a user reads. describeBoardProblem puts the file's name
 * and line number in front, and what() supplies the rest from the kind, filling in the problem's
 * number or name where the kind carries one. Limits are printed from their constants, so the texts
 * follow when those change.
 */
#include "board/board_problem.h"

#include "board/board_file_text.h"

namespace quorvel {

std::string_view boardFileName(BoardFile file) {
  switch (file) {
    case BoardFile::controlDat:
      return "CONTROL.DAT";
    case BoardFile::doorId:
      return "DOOR.ID";
    case BoardFile::toreaderExt:
      return "TOREADER.EXT";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

namespace {

std::string what(const BoardProblem& p) {
  const std::string number = std::to_string(p.number);
  switch (p.kind) {
    case BoardProblemKind::tooLarge:
      return "over " + std::to_string(kMaxBoardFileSize) + " bytes, too large for a board's file";
    case BoardProblemKind::missingLine:
      return "the file ends here, but a CONTROL.DAT has at least 11 lines";
    case BoardProblemKind::noPacketId:
      return "no packet ID after a comma (serial,BBSID)";
    case BoardProblemKind::noAccountName:
      return "the account's name is blank";
    case BoardProblemKind::countNotANumber:
      return "the number of conferences is not a number";
    case BoardProblemKind::countOutOfRange:
      return "the number of conferences is over " + std::to_string(kMaxConferences);
    case BoardProblemKind::conferencesCut:
      return "the file ends before the " + number + " conferences it promises";
    case BoardProblemKind::conferenceNotANumber:
      if (p.number == 0) return "the conference number is not a number";
      return "the conference number is not a number (line 11 promises " + number + " conferences)";
    case BoardProblemKind::conferenceOutOfRange:
      return "the conference number is over " + std::to_string(kMaxConferenceNumber);
    case BoardProblemKind::duplicateConference:
      return "conference " + number + " is listed twice";
    case BoardProblemKind::noKey:
      return "no key before the \"=\" (KEY = value)";
    case BoardProblemKind::repeatedKey:
      return p.name + " is given twice";
    case BoardProblemKind::tooManyControlTypes:
      return "more than " + std::to_string(kMaxControlTypes) + " CONTROLTYPE lines";
    case BoardProblemKind::noAlias:
      return "ALIAS without a name";
  }
  return "malformed";
}

}  // namespace

std::string describeBoardProblem(const BoardProblem& problem) {
  std::string line(boardFileName(problem.file));
  if (problem.line > 0) line += " line " + std::to_string(problem.line);
  return line + ": " + what(problem);
}

}  // namespace quorvel
