#include "text/text_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/byte_words.h"
#include "text/error_numbers.h"
#include "text/record_layout.h"

namespace quorvel {

std::string withoutLineTerminators(std::string_view cp437) {
  std::string safe;
  safe.reserve(cp437.size());
  for (const char c : cp437) {
    if (c == kLineTerminator) {
      safe += kLineTerminatorSpelledOut;
    } else {
      safe += c;
    }
  }
  return safe;
}
namespace {

constexpr std::array<unsigned char, 256> kUpperCaseTable = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (std::size_t c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  // Only seven CP437 small letters; the rest of the code page stays as it is,
  // so 0x91 (ae) stays although 0x92 is its capital.
  table[0x81] = 0x9A;
  table[0x82] = 0x90;
  table[0x84] = 0x8E;
  table[0x86] = 0x8F;
  table[0x87] = 0x80;
  table[0x94] = 0x99;
  table[0xA4] = 0xA5;
  return table;
}();

constexpr int kMaxExponent = 9999;
constexpr int kMaxSignificantDigits = 18;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of any radix up to 36, or 36 when it is none.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

// s starts right after the "&".
long double radixValue(std::string_view s) {
  std::size_t i = 0;
  int radix = 8;
  if (!s.empty()) {
    switch (kUpperCaseTable[static_cast<unsigned char>(s[0])]) {
      case 'H':
        radix = 16;
        ++i;
        break;
      case 'O':
      case 'Q':
        radix = 8;
        ++i;
        break;
      case 'B':
        radix = 2;
        ++i;
        break;
      default:
        break;
    }
  }
  std::uint32_t value = 0;
  bool anyDigit = false;
  for (; i < s.size(); ++i) {
    const int digit = digitValue(s[i]);
    if (digit >= radix) break;
    anyDigit = true;
    value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFF) return 0.0L;
  }
  if (!anyDigit) return 0.0L;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

long double decimalValue(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  std::string digits;   // significant digits only, no leading zeros
  long long scale = 0;  // power of ten that the digits are to be multiplied by
  bool seenPoint = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!isDecimalDigit(c)) break;
    if (digits.empty() && c == '0') {
      if (seenPoint) --scale;
      continue;
    }
    if (static_cast<int>(digits.size()) < kMaxSignificantDigits) {
      digits.push_back(c);
      if (seenPoint) --scale;
    } else if (!seenPoint) {
      ++scale;  // a digit beyond the 18 counts as zero
    }
  }

  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negativeExponent = s[i] == '-';
      ++i;
    }
    const std::size_t digitsEnd = std::min(s.find_first_not_of("0123456789", i), s.size());
    const long exponent =
        std::min<long>(kMaxExponent, digitsValue(s.substr(i, digitsEnd - i)).value_or(0));
    scale += negativeExponent ? -exponent : exponent;
  }

  if (digits.empty()) return 0.0L;
  // strtold rounds correctly in one step; without a decimal point the text reads the same in
  // every locale.
  const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
  return std::strtold(text.c_str(), nullptr);
}

}  // namespace

std::string upperCase(std::string_view s) {
  std::string result(s);
  upperCaseInPlace(result);
  return result;
}

void upperCaseInPlace(std::span<char> bytes) {
  std::size_t i = 0;
  // Eight ASCII bytes at a time: a-z lose the 0x20 bit, nothing else changes.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = wordAt(bytes.data() + i);
    if ((word & kHighBits) != 0) break;  // a CP437 letter may follow: the table below knows them
    const std::uint64_t fromA = word + kEachByte * (0x80 - 'a');      // high bit: at least 'a'
    const std::uint64_t pastZ = word + kEachByte * (0x80 - 'z' - 1);  // high bit: above 'z'
    const std::uint64_t lower = fromA & ~pastZ & kHighBits;
    word ^= lower >> 2;
    std::memcpy(bytes.data() + i, &word, 8);
  }
  for (; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(kUpperCaseTable[static_cast<unsigned char>(bytes[i])]);
  }
}

std::string upperCaseAscii(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string_view trimLeadingBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view trimTrailingBlanks(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

std::string leftField(std::string_view s, int n) {
  const std::size_t width = static_cast<std::size_t>(std::max(n, 0));
  std::string field(s.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string rightField(std::string_view s, int n) {
  const std::size_t width = static_cast<std::size_t>(std::max(n, 0));
  if (s.size() >= width) return std::string(s.substr(s.size() - width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string numberText(long v) {
  // Through unsigned so that the most negative long has a magnitude too.
  unsigned long magnitude =
      v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  digits.push_back(v < 0 ? '-' : ' ');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

long double numberValue(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return 0.0L;
  s.remove_prefix(first);
  if (s[0] == '&') return radixValue(s.substr(1));
  return decimalValue(s);
}

std::optional<long> digitsValue(std::string_view s) {
  constexpr long kCeiling = 99'999'999;  // ten times it and a digit still fit 32 bits
  if (s.empty()) return std::nullopt;
  long value = 0;
  for (const char c : s) {
    if (!isDecimalDigit(c)) return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kCeiling);
  }
  return value;
}

std::optional<long> signedDigitsValue(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  const std::optional<long> value = digitsValue(s);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

Result<std::int16_t> wholeNumber(long double x) {
  // Also refuses NaN, which fails every comparison.
  if (!(x > -32769.0L && x < 32768.0L)) return Status::failure(error::kNumberOutOfRange);
  // In this range both the floor and the fraction are exact, so the halfway test is too.
  long double rounded = std::floor(x);
  const long double fraction = x - rounded;
  // rounded is a whole number in the range above, so an int holds it exactly.
  if (fraction > 0.5L || (fraction == 0.5L && static_cast<int>(rounded) % 2 != 0)) rounded += 1.0L;
  if (rounded < -32768.0L || rounded > 32767.0L) return Status::failure(error::kNumberOutOfRange);
  return static_cast<std::int16_t>(rounded);
}

Status replaceBytes(std::string& v, std::string_view searchSet, std::string_view replacementSet) {
  if (searchSet.size() != replacementSet.size()) {
    return Status::failure(error::kArgumentOutOfRange);
  }
  std::array<int, 256> replacement;
  replacement.fill(-1);
  // Backwards, so that the first position of a byte listed twice wins.
  for (std::size_t k = searchSet.size(); k-- > 0;) {
    replacement[static_cast<unsigned char>(searchSet[k])] =
        static_cast<unsigned char>(replacementSet[k]);
  }
  for (char& c : v) {
    const int r = replacement[static_cast<unsigned char>(c)];
    if (r >= 0) c = static_cast<char>(r);
  }
  return Status::success();
}

}  // namespace quorvel
