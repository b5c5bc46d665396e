// What is wrong with a board's file, and where: the failure value of every reader in this area.
// Result (text/status.h) carries an error number only, and a user mending a board's file needs
// the file, the line and what the line should have held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "text/error_numbers.h"
#include "text/status.h"

namespace quorvel {

enum class BoardFile { controlDat, doorId, toreaderExt };

// "CONTROL.DAT", "DOOR.ID", "TOREADER.EXT".
std::string_view boardFileName(BoardFile file);

enum class BoardProblemKind {
  tooLarge,              // the file is over kMaxBoardFileSize (line 0)
  missingLine,           // CONTROL.DAT ends before its 11th line
  noPacketId,            // CONTROL.DAT line 5: no comma, or nothing after it
  noAccountName,         // CONTROL.DAT line 7 is blank
  countNotANumber,       // CONTROL.DAT line 11
  countOutOfRange,       // CONTROL.DAT line 11: over 65,536 conferences
  conferencesCut,        // line 11 promises more pairs than follow (number: the promised count)
  conferenceNotANumber,  // a conference number line (number: the count promised), or AREA's
  conferenceOutOfRange,  // the same, over 65535
  duplicateConference,   // a conference listed twice, or two AREA lines for one (number)
  noKey,                 // DOOR.ID: a line with nothing before its "="
  repeatedKey,           // a DOOR.ID key other than CONTROLTYPE, or ALIAS, given twice (name)
  tooManyControlTypes,   // DOOR.ID: over kMaxControlTypes CONTROLTYPE lines
  noAlias,               // TOREADER.EXT: ALIAS without a name
};

struct BoardProblem {
  BoardFile file = BoardFile::controlDat;
  std::size_t line = 0;  // 1 for the first; 0: the file as a whole
  BoardProblemKind kind = BoardProblemKind::tooLarge;
  long number = 0;   // the conference or count the kind names
  std::string name;  // the key the kind names
  friend bool operator==(const BoardProblem&, const BoardProblem&) = default;
};

// One line for the user: "CONTROL.DAT line 11: the number of conferences is not a number".
std::string describeBoardProblem(const BoardProblem& problem);

// A value read from a board's file, or what kept us from it.
template <typename T>
class [[nodiscard]] BoardRead {
 public:
  BoardRead(T value) : read_(std::move(value)) {}
  BoardRead(BoardProblem problem) : read_(std::move(problem)) {}

  bool ok() const { return read_.index() == 0; }
  // A malformed file is bad data: the error number the program uses for that.
  Status status() const {
    return ok() ? Status::success() : Status::failure(error::kInternalError);
  }
  const BoardProblem& problem() const& { return std::get<BoardProblem>(read_); }
  const T& value() const& { return std::get<T>(read_); }
  T&& value() && { return std::get<T>(std::move(read_)); }

 private:
  std::variant<T, BoardProblem> read_;
};

}  // namespace quorvel
