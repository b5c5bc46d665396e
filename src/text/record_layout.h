// Where each field of a reply packet's records lives. Every record is 128 bytes; a message is a
// header record followed by its text records. The header's fields are named here once, so the
// writer, the reader and the tests cannot disagree about an offset.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/text_rules.h"

namespace quorvel {

inline constexpr std::size_t kRecordSize = 128;
// Ends every text line; lines run on across record boundaries.
inline constexpr char kLineTerminator = '\xE3';
// Ends every line of a message marked UTF-8 (in HEADERS.DAT) instead.
inline constexpr char kUtf8LineEnd = '\n';
// The active-flag byte of a message that is to be sent.
inline constexpr char kActiveFlag = '\xE1';

struct Field {
  std::size_t offset;
  std::size_t width;

  constexpr std::size_t end() const { return offset + width; }
};

// The header record, field by field.
inline constexpr Field kStatusField{0, 1};              // " " public, "*" private
inline constexpr Field kConferenceTextField{1, 7};      // the conference as text
inline constexpr Field kDateField{8, 8};                // MM-DD-YY
inline constexpr Field kTimeField{16, 5};               // HH:MM
inline constexpr Field kToField{21, 25};                // upper-cased
inline constexpr Field kFromField{46, 25};              // upper-cased
inline constexpr Field kSubjectField{71, 25};           // its case kept
inline constexpr Field kPasswordField{96, 12};          // blank
inline constexpr Field kReferenceField{108, 8};         // the message replied to, "0" for none
inline constexpr Field kBlockCountField{116, 6};        // records of the message, header included
inline constexpr Field kActiveFlagField{122, 1};        // kActiveFlag
inline constexpr Field kBinaryConferenceField{123, 2};  // 16 bits, low byte first
inline constexpr Field kLogicalNumberField{125, 2};     // blank: the board numbers its messages
inline constexpr Field kNetworkTagField{127, 1};        // blank

inline constexpr Field kHeaderFields[] = {
    kStatusField,
    kConferenceTextField,
    kDateField,
    kTimeField,
    kToField,
    kFromField,
    kSubjectField,
    kPasswordField,
    kReferenceField,
    kBlockCountField,
    kActiveFlagField,
    kBinaryConferenceField,
    kLogicalNumberField,
    kNetworkTagField,
};

namespace layout_check {
constexpr bool fieldsFollowEachOther() {
  std::size_t next = 0;
  for (const Field& field : kHeaderFields) {
    if (field.offset != next || field.width == 0) return false;
    next = field.end();
  }
  return true;
}
constexpr std::size_t widthsTogether() {
  std::size_t sum = 0;
  for (const Field& field : kHeaderFields) sum += field.width;
  return sum;
}
}  // namespace layout_check

static_assert(layout_check::fieldsFollowEachOther(), "a gap or an overlap between header fields");
static_assert(layout_check::widthsTogether() == kRecordSize, "the header fields fill one record");

// The bytes of field in a header record.
constexpr std::string_view fieldOf(std::string_view record, Field field) {
  return record.substr(field.offset, field.width);
}

// The line-end byte spelled out where it would stand in a line of text: "pi", as CP437 shows it.
inline constexpr std::string_view kLineTerminatorSpelledOut = "pi";

// The block count field: digits, blanks around them allowed, nothing else. The writer, which
// walks a packet before appending to it, and the reader must agree on what a count is.
inline std::optional<int> blockCountOf(std::string_view field) {
  const std::optional<long> value = digitsValue(trimTrailingBlanks(trimLeadingBlanks(field)));
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace quorvel
