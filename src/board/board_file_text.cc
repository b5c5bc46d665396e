/*
 * Splits a board's file into lines and reads the names and numbers in them. BoardLines shrinks its
 * view from the front, so the bytes must outlive it and the lines it gives.
 */
#include "board/board_file_text.h"

#include <optional>

#include "text/text_rules.h"

namespace quorvel {

BoardLines::BoardLines(std::string_view bytes) : rest_(bytes.substr(0, bytes.find('\x1A'))) {}

bool BoardLines::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find_first_of("\r\n");
  ++number_;
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
    return true;
  }
  line = rest_.substr(0, end);
  // In "a\r\nb" end is 1 and three bytes go; dropping the CR alone would make the LF an extra
  // empty line.
  const bool crLf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
  rest_.remove_prefix(end + (crLf ? 2 : 1));
  return true;
}

std::string keptText(std::string_view s) {
  return std::string(trimTrailingBlanks(s.substr(0, kMaxKeptLength)));
}

std::string_view trimBlanks(std::string_view s) { return trimTrailingBlanks(trimLeadingBlanks(s)); }

BoardNumber readBoardNumber(std::string_view s) {
  // digitsValue stops counting at 99,999,999, so no run of digits overflows.
  const std::optional<long> value = digitsValue(trimBlanks(s));
  if (!value) return {};
  // Must precede the cast, which would wrap 65536 to 0.
  if (*value > kMaxConferenceNumber) return {BoardNumber::Kind::outOfRange, 0};
  return {BoardNumber::Kind::number, static_cast<std::uint16_t>(*value)};
}

}  // namespace quorvel
