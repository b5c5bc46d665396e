// How the board's own files are read as text, and what is kept of them. Limits, so that memory
// stays bounded whatever a file holds:
// - a file over kMaxBoardFileSize (1 MiB) is refused;
// - a name or value keeps its first kMaxKeptLength (255) bytes, then loses its trailing blanks;
// - conference numbers are 0 to kMaxConferenceNumber (65535), so a board has at most
//   kMaxConferences (65,536) once duplicates are refused;
// - DOOR.ID holds at most kMaxControlTypes (256) CONTROLTYPE lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::size_t kMaxBoardFileSize = 1024 * 1024;
inline constexpr std::size_t kMaxKeptLength = 255;
inline constexpr long kMaxConferenceNumber = 65535;
inline constexpr long kMaxConferences = kMaxConferenceNumber + 1;
inline constexpr std::size_t kMaxControlTypes = 256;

// The lines of a board's file, one at a time as views into its bytes, so that a file of many
// short lines costs no memory: CR LF, LF or CR ends a line, and a Ctrl-Z ends the file, as DOS
// boards write it. An end at the very end starts no further line.
class BoardLines {
 public:
  explicit BoardLines(std::string_view bytes);

  // The next line without its end; false after the last.
  bool next(std::string_view& line);
  // The number of the line next() gave last, 1 for the first.
  std::size_t lineNumber() const { return number_; }

 private:
  std::string_view rest_;
  std::size_t number_ = 0;
};

// What is kept of a name or value: its first kMaxKeptLength bytes without trailing blanks.
std::string keptText(std::string_view s);

// s without the blanks (0x20) at both its ends.
std::string_view trimBlanks(std::string_view s);

// A conference number, or a count: decimal digits with blanks around them.
struct BoardNumber {
  enum class Kind { number, notANumber, outOfRange };
  Kind kind = Kind::notANumber;
  std::uint16_t value = 0;
};
BoardNumber readBoardNumber(std::string_view s);

}  // namespace quorvel
