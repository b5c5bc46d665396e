// The byte-string rules every area shares: cutting, padding, trimming, searching, upper-casing,
// number text and number reading. Strings are CP437 bytes in std::string; every byte value is
// allowed, 0 included. Positions count from 1, as the users of these rules count them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/status.h"

namespace quorvel {

// The text with every line-end byte (0xE3, CP437 pi) spelled out as "pi", so that readers do not
// break the line there.
std::string withoutLineTerminators(std::string_view cp437);

inline constexpr int kMaxStringLength = 32750;

// a-z and the seven CP437 small letters with a capital in the code page; nothing else changes.
// The rule for the names and fields the program writes and for matching names on disk.
std::string upperCase(std::string_view s);
// The same on bytes in place.
void upperCaseInPlace(std::span<char> bytes);
// a-z only; every other byte stays as it is. Kept beside upperCase for the place whose results
// the CP437 letters would change: which ID records the packet check takes for the file's name (a
// name from an archive need not be CP437 at all).
std::string upperCaseAscii(std::string_view s);
// Only the byte 0x20 is a blank here; a TAB ends the trimming.
std::string_view trimLeadingBlanks(std::string_view s);
std::string_view trimTrailingBlanks(std::string_view s);

std::string blanks(int n);  // n >= 0

// s cut to n bytes or filled with blanks at its end; n >= 0.
std::string leftField(std::string_view s, int n);
// s right-aligned in n bytes behind blanks; a longer s keeps its last n bytes; n >= 0.
std::string rightField(std::string_view s, int n);

// A sign byte (blank or "-") and the decimal digits: 2 gives " 2", -7 gives "-7".
std::string numberText(long v);

// The number that s begins with: leading blanks, TABs and LFs skipped; "&H", "&O", "&Q", "&B" and
// "&" radix prefixes read as signed 16-bit values; otherwise a decimal with an optional sign, one
// point, an exponent (E, e, D, d) and up to 18 significant digits. No digit at all gives 0.
long double numberValue(std::string_view s);

// The value of s when it is decimal digits and nothing else (no sign, blank or point); none for
// an empty s. A value past 99,999,999 reads as 99,999,999, so no run of digits overflows.
std::optional<long> digitsValue(std::string_view s);
// The same with an optional "+" or "-" before the digits.
std::optional<long> signedDigitsValue(std::string_view s);

// Rounded to the nearest, halves to the even one; 6 outside -32,768..32,767.
Result<std::int16_t> wholeNumber(long double x);

// Each byte of v found in searchSet (first position k) becomes byte k of replacementSet.
// Fails with 5, leaving v unchanged, when the sets differ in length.
Status replaceBytes(std::string& v, std::string_view searchSet, std::string_view replacementSet);

}  // namespace quorvel
