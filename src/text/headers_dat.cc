/*
 * Classifies the lines of HEADERS.DAT and builds new sections for it. HeadersDatWalk gathers bytes
 * in pending_ until an LF arrives, then deliver drops a CR, lets readHeadersLine classify the line
 * and hands it to the sink with its byte range. The views in that HeadersLine point into pending_,
 * which is cleared right after the call, so a sink must copy what it keeps. finish has to follow
 * the last feed, or a last line without an LF goes unreported. In the other direction,
 * formatHeadersSection names a section by its offset and flattens each value to one line.
 */
#include "text/headers_dat.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quorvel {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A value is one line: line ends and other control bytes would end it, or start a new key.
std::string oneLine(std::string_view value) {
  std::string line(value);
  for (char& c : line) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, pass the
    // test below 0x20 and be blanked.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return std::string(trimmedBlanks(line));
}

}  // namespace

std::string headersSectionName(std::uint64_t headerOffset) {
  char digits[17];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, headerOffset, 16);
  (void)error;  // 16 hex digits hold every 64-bit offset
  // to_chars writes no terminating zero, so the string is taken from the range it filled.
  return std::string(digits, end);
}

std::optional<std::uint64_t> headersSectionOffset(std::string_view name) {
  // from_chars takes hex digits of either case and nothing else here: no sign, no "0x".
  std::uint64_t offset = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, offset, 16);
  // stop != end rejects a name that is only partly hex: "0x80" parses its 0 and stops at the x.
  if (name.empty() || error != std::errc() || stop != end) return std::nullopt;
  return offset;
}

bool isCanonicalSectionName(std::string_view name) {
  const std::optional<std::uint64_t> offset = headersSectionOffset(name);
  // The round trip exposes other spellings: "0080" parses to 128, which is written back as "80".
  return offset && headersSectionName(*offset) == name;
}

HeadersLine readHeadersLine(std::string_view line) {
  HeadersLine read;
  const std::string_view trimmed = trimmedBlanks(line);
  if (trimmed.empty()) return read;
  if (trimmed.front() == '[') {
    const std::size_t close = trimmed.find(']');
    // Text after the bracket is ignored. Without a "]" the line falls through and is judged as a
    // key line.
    if (close != std::string_view::npos) {
      read.kind = HeadersLine::Kind::section;
      read.name = trimmedBlanks(trimmed.substr(1, close - 1));
      return read;
    }
  }
  const std::size_t separator = trimmed.find_first_of("=:");
  if (separator == std::string_view::npos || separator == 0 || trimmed.front() == ';') {
    read.kind = HeadersLine::Kind::other;
    return read;
  }
  read.kind = HeadersLine::Kind::key;
  read.name = trimmedBlanks(trimmed.substr(0, separator));
  read.value = trimmedBlanks(trimmed.substr(separator + 1));
  return read;
}

bool isHeadersKey(std::string_view key, std::string_view wanted) {
  if (key.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (lowerAscii(key[i]) != lowerAscii(wanted[i])) return false;
  }
  return true;
}

bool isTrueValue(std::string_view value) {
  return isHeadersKey(value, "true") || isHeadersKey(value, "yes") || value == "1";
}

void HeadersDatWalk::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!tooLong_) {
      // The extra byte leaves room for a CR that may belong to the line end, unknown until the LF
      // comes. Once a line is too long its bytes are dropped, but position_ goes on counting them.
      if (pending_.size() + piece.size() > kMaxHeadersLine + 1) {
        tooLong_ = true;
        pending_.clear();
      } else {
        pending_.append(piece);
      }
    }
    position_ += piece.size();
    if (end == std::string_view::npos) return;
    ++position_;  // the LF
    // Settled once, by the first LF. It must come before deliver, which clears pending_ and with
    // it the CR looked for here.
    if (!lineEnd_) {
      lineEnd_ = !tooLong_ && !pending_.empty() && pending_.back() == '\r'
                     ? std::string_view("\r\n")
                     : std::string_view("\n");
    }
    deliver(pending_, position_);
    bytes.remove_prefix(end + 1);
  }
}

void HeadersDatWalk::finish() {
  // Compares offsets instead of testing pending_, which is empty for an overlong last line that
  // still has to be reported. After a closing LF both are equal, so no extra blank line appears.
  if (position_ > lineBegin_) deliver(pending_, position_);
}

void HeadersDatWalk::deliver(std::string_view line, std::uint64_t end) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  HeadersLine read;
  // Checked again without the CR: 4097 bytes pass feed, but are a valid line only if the last one
  // was a CR.
  if (tooLong_ || line.size() > kMaxHeadersLine) {
    read.kind = HeadersLine::Kind::other;
  } else {
    read = readHeadersLine(line);
  }
  sink_.line(read, lineBegin_, end);
  pending_.clear();
  tooLong_ = false;
  lineBegin_ = end;
}

std::string whenWrittenValue(const WrittenAt& at) {
  const int offset = at.utcOffsetMinutes;
  const int magnitude = std::abs(offset);
  // The board's zone code: minutes east of UTC, or minutes west with bit 12 set.
  const int zone = offset < 0 ? 0x1000 | magnitude : magnitude;
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%c%02d%02d  %04x", at.year % 10000,
                at.month, at.day, at.hour, at.minute, at.second, offset < 0 ? '-' : '+',
                magnitude / 60 % 100, magnitude % 60, static_cast<unsigned>(zone & 0xFFFF));
  return text;
}

std::string formatHeadersSection(std::uint64_t headerOffset, const HeaderSection& section,
                                 std::string_view lineEnd) {
  std::string text = "[" + headersSectionName(headerOffset) + "]";
  text += lineEnd;
  const auto add = [&](std::string_view key, std::string_view separator, std::string_view value) {
    const std::string line = oneLine(value);
    // Tested after cleaning, so a value of nothing but blanks and control bytes also leaves its
    // key out.
    if (line.empty()) return;
    text += key;
    text += separator;
    text += line;
    text += lineEnd;
  };
  add(kUtf8Key, " = ", section.utf8 ? "true" : "false");
  add(kInReplyToKey, ":  ", section.inReplyTo);
  add(kWhenWrittenKey, ":  ", section.whenWritten);
  add(kSubjectKey, ":  ", section.subject);
  add(kToKey, ":  ", section.to);
  add(kConferenceKey, ": ", std::to_string(section.conference));
  text += lineEnd;
  return text;
}

}  // namespace quorvel
