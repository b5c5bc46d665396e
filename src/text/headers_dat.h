// HEADERS.DAT: the INI file beside a packet's messages (in a reply archive, and in the board's
// own packet) where boards read what the 128-byte header cannot hold. One section per message,
// named by the byte offset of the message's header record in lower-case hex ("[80]" is the
// first message). Lines are read as boards read them: "=" or ":" separates key and value,
// whichever comes first, blanks around both are trimmed, nothing is quoted or escaped, and keys
// compare without regard to case. The writer, the checker, the board lookup and the lister all
// read and write it through this one description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kHeadersDatName = "HEADERS.DAT";

inline constexpr std::string_view kUtf8Key = "Utf8";
inline constexpr std::string_view kConferenceKey = "Conference";
inline constexpr std::string_view kToKey = "To";
inline constexpr std::string_view kFromKey = "From";
inline constexpr std::string_view kSenderKey = "Sender";
inline constexpr std::string_view kSubjectKey = "Subject";
inline constexpr std::string_view kWhenWrittenKey = "WhenWritten";
inline constexpr std::string_view kMessageIdKey = "Message-ID";
inline constexpr std::string_view kInReplyToKey = "In-Reply-To";

// Lines new sections end with when the file has none of its own yet: the line end of every
// other file of a QWK packet, which every INI reader takes.
inline constexpr std::string_view kHeadersLineEnd = "\r\n";
// A line longer than this is read as no line at all (neither section nor key): no section name
// or value boards take comes near it, and reading stays bounded.
inline constexpr std::size_t kMaxHeadersLine = 4096;

// "80" for the message whose header record starts at byte 128.
std::string headersSectionName(std::uint64_t headerOffset);
// The offset a section name stands for: hex digits of either case, nothing else; none for any
// other name (or one too large).
std::optional<std::uint64_t> headersSectionOffset(std::string_view name);
// The name is what headersSectionName writes: lower-case hex without leading zeros. A board
// that looks sections up by that name (ENiGMA) does not find "[A0]" or "[0080]".
bool isCanonicalSectionName(std::string_view name);

// One line of the file, without its line end, as boards read it.
struct HeadersLine {
  enum class Kind {
    blank,    // empty or blanks only
    section,  // "[name]", blanks around it allowed
    key,      // "key = value" or "key: value"
    other,    // anything else (a comment, a line without separator, one too long)
  };
  Kind kind = Kind::blank;
  std::string_view name;   // section: between the brackets, trimmed; key: the key, trimmed
  std::string_view value;  // key: the value, trimmed
};
HeadersLine readHeadersLine(std::string_view line);

// ASCII case does not count, as boards read keys.
bool isHeadersKey(std::string_view key, std::string_view wanted);
// "true", "yes", "1" (any case), as INI readers take a true value.
bool isTrueValue(std::string_view value);

// Hears the file line by line as HeadersDatWalk reads it.
class HeadersDatSink {
 public:
  virtual ~HeadersDatSink() = default;
  // A line in the file, `begin` its byte offset and `end` the offset after its line end.
  virtual void line(const HeadersLine& line, std::uint64_t begin, std::uint64_t end) = 0;
};

// Reads the file in portions of any size, so a board's HEADERS.DAT of any length is read in
// bounded memory. A line ends at LF (a CR before it is dropped); the last line needs none.
class HeadersDatWalk {
 public:
  explicit HeadersDatWalk(HeadersDatSink& sink) : sink_(sink) {}
  void feed(std::string_view bytes);
  void finish();
  // The line end the file uses, as its first line shows; none while no line has ended.
  std::optional<std::string_view> lineEnd() const { return lineEnd_; }

 private:
  void deliver(std::string_view line, std::uint64_t end);

  HeadersDatSink& sink_;
  std::string pending_;  // the line so far, up to kMaxHeadersLine + 1 bytes
  std::uint64_t lineBegin_ = 0;
  std::uint64_t position_ = 0;
  bool tooLong_ = false;
  std::optional<std::string_view> lineEnd_;
};

// The time a message was written, local time and the zone's offset from UTC.
struct WrittenAt {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utcOffsetMinutes = 0;  // east of UTC positive
};
// "YYYYMMDDHHMMSS+HHMM  zzzz": the local time, its offset, and the offset as the board's own
// zone code (minutes east, or 0x1000 plus minutes west), in hex.
std::string whenWrittenValue(const WrittenAt& at);

// What the writer puts in a message's section; an empty string is a key left out.
struct HeaderSection {
  bool utf8 = false;
  std::uint16_t conference = 0;
  std::string to;
  std::string subject;
  std::string whenWritten;
  std::string inReplyTo;
};
// "[80]" and the keys, each line ended with lineEnd: Utf8 first (a reader fails on a section
// without it), then In-Reply-To, WhenWritten, Subject, To and Conference. Line ends and other
// control bytes in a value become blanks: a value is one line.
std::string formatHeadersSection(std::uint64_t headerOffset, const HeaderSection& section,
                                 std::string_view lineEnd = kHeadersLineEnd);

}  // namespace quorvel
