// The shape of UTF-8, for telling UTF-8 from CP437 bytes: no overlong forms, no surrogates,
// nothing past U+10FFFF. Whether a character has a CP437 form is the converter's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/byte_words.h"

namespace quorvel {

// Where the first byte at or above 0x80 is, or bytes.size(); eight bytes at a time. ASCII reads
// the same in CP437 and UTF-8, so most names, pieces and texts need no converter at all.
inline std::size_t firstNonAscii(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    if ((wordAt(bytes.data() + i) & kHighBits) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

inline bool isAscii(std::string_view bytes) { return firstNonAscii(bytes) == bytes.size(); }

// Every byte is TAB or 0x20 to 0x7E: text that shows as it is on any terminal and reads the same
// in every encoding the console may use. Eight bytes at a time, the last word overlapping the one
// before it; a word the quick test flags (a TAB, or a byte it may flag wrongly next to a bad one)
// is looked at byte by byte.
inline bool isPrintableAscii(std::string_view bytes) {
  const auto printable = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t';
  };
  const auto wordIsPrintable = [&](const char* at) {
    const std::uint64_t word = wordAt(at);
    // A high bit in "flagged" marks a byte of 0x80 or more, one below 0x20, or 0x7F.
    const std::uint64_t flagged =
        word | (word - kEachByte * 0x20) | zeroBytes(word ^ (kEachByte * 0x7F));
    if ((flagged & kHighBits) == 0) return true;
    for (std::size_t k = 0; k < 8; ++k) {
      if (!printable(at[k])) return false;
    }
    return true;
  };
  if (bytes.size() < 8) {
    for (const char c : bytes) {
      if (!printable(c)) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < bytes.size(); i += 8) {
    if (!wordIsPrintable(bytes.data() + i)) return false;
  }
  return wordIsPrintable(bytes.data() + bytes.size() - 8);
}

// The length of the well-formed UTF-8 sequence at the start of bytes (1 for ASCII; bytes must
// not be empty): 0 when it is none, and minus the bytes still needed when the sequence is cut
// short by the end of bytes.
constexpr int utf8SequenceAt(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int low = 0x80;
  unsigned int high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return -static_cast<int>(length - k);
    const auto next = static_cast<unsigned char>(bytes[k]);
    if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
  }
  return static_cast<int>(length);
}

// Every byte belongs to a well-formed UTF-8 sequence.
constexpr bool isWellFormedUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int length = utf8SequenceAt(bytes.substr(i));
    if (length <= 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// The longest start of well-formed UTF-8 text that takes at most limit bytes and ends between
// two characters: a field cut there holds no half character.
constexpr std::string_view utf8Prefix(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const int length = utf8SequenceAt(text.substr(end));
    const std::size_t step = length > 0 ? static_cast<std::size_t>(length) : 1;
    if (end + step > limit) break;
    end += step;
  }
  return text.substr(0, end);
}

}  // namespace quorvel
