/*
 * Turns the bytes of CONTROL.DAT into a ControlDat, or into the first problem met. The header
 * lines are taken first; the count on the last of them then says how many pairs to read on from
 * the same BoardLines. Every fault returns at once and drops what was gathered, so a caller gets a
 * whole description or none.
 */
#include "board/control_dat.h"

#include <array>

#include "board/board_file_text.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kHeaderLines = 11;
// These count from 1, as problems report lines; header counts from 0, hence the - 1 where they
// index it.
constexpr std::size_t kPacketIdLine = 5;
constexpr std::size_t kAccountLine = 7;
constexpr std::size_t kCountLine = 11;

BoardProblem problem(std::size_t line, BoardProblemKind kind, long number = 0) {
  return {BoardFile::controlDat, line, kind, number, {}};
}

}  // namespace

BoardRead<ControlDat> parseControlDat(std::string_view bytes) {
  if (bytes.size() > kMaxBoardFileSize) return problem(0, BoardProblemKind::tooLarge);
  BoardLines lines(bytes);
  std::array<std::string_view, kHeaderLines> header;
  for (std::size_t i = 0; i < kHeaderLines; ++i) {
    // i + 1 is the first line that is not there: a file of eight lines reports 9.
    if (!lines.next(header[i])) return problem(i + 1, BoardProblemKind::missingLine);
  }

  ControlDat dat;
  dat.bbsName = keptText(header[0]);
  const std::string_view serialAndId = header[kPacketIdLine - 1];
  const std::size_t comma = serialAndId.find(',');
  if (comma != std::string_view::npos) {
    // "30441, kilnbbs  " gives "KILNBBS". Without a comma the ID stays empty and fails just below,
    // like a comma with nothing after it.
    dat.packetId = upperCase(keptText(trimLeadingBlanks(serialAndId.substr(comma + 1))));
  }
  if (dat.packetId.empty()) return problem(kPacketIdLine, BoardProblemKind::noPacketId);
  dat.accountName = keptText(header[kAccountLine - 1]);
  if (dat.accountName.empty()) return problem(kAccountLine, BoardProblemKind::noAccountName);

  const BoardNumber last = readBoardNumber(header[kCountLine - 1]);
  if (last.kind == BoardNumber::Kind::notANumber) {
    return problem(kCountLine, BoardProblemKind::countNotANumber);
  }
  if (last.kind == BoardNumber::Kind::outOfRange) {
    return problem(kCountLine, BoardProblemKind::countOutOfRange);
  }
  const long promised = long{last.value} + 1;
  // One bit for every possible number, not a reservation for the promised count: a count is
  // only believed as far as the file bears it out.
  std::vector<bool> listed(static_cast<std::size_t>(kMaxConferences));
  std::string_view numberLine;
  std::string_view nameLine;
  for (long i = 0; i < promised; ++i) {
    if (!lines.next(numberLine)) {
      // Reported at the count, whose promise was broken, and not at the end of the file.
      return problem(kCountLine, BoardProblemKind::conferencesCut, promised);
    }
    // The line of the number, not of the name: 12 for the first pair, 14 for the second.
    const std::size_t at = lines.lineNumber();
    const BoardNumber number = readBoardNumber(numberLine);
    if (number.kind == BoardNumber::Kind::notANumber) {
      // Most often the count is wrong and this is a line after the pairs: say what it promised.
      return problem(at, BoardProblemKind::conferenceNotANumber, promised);
    }
    if (number.kind == BoardNumber::Kind::outOfRange) {
      return problem(at, BoardProblemKind::conferenceOutOfRange);
    }
    // Compared by value, so "012" repeats "12".
    if (listed[number.value]) {
      return problem(at, BoardProblemKind::duplicateConference, number.value);
    }
    listed[number.value] = true;
    if (!lines.next(nameLine)) {
      return problem(kCountLine, BoardProblemKind::conferencesCut, promised);
    }
    dat.conferences.push_back({number.value, keptText(nameLine)});
  }
  return dat;
}

}  // namespace quorvel
