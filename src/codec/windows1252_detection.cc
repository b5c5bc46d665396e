/*
 * Judges one line at a time: howLineLooks tries the line drawing test first, then looks at each
 * run of high bytes that has ASCII letters on both sides. Windows1252Detector keeps the first
 * clear answer across lines and counts the high-byte lines that gave none.
 */
#include "codec/windows1252_detection.h"

#include <algorithm>
#include <cstddef>

#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr int kLineDrawingRun = 3;
constexpr unsigned char kRightQuote = 0x92;  // ’ in Windows-1252

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSmallAsciiLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool isLineDrawing(unsigned char c) { return c >= 0xB0 && c <= 0xDF; }

bool isWindows1252Letter(unsigned char c) {
  // × and ÷ are signs; 0xE1 is left out as CP437's ß.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xE1;
}

unsigned char byteAt(std::string_view line, std::size_t i) {
  return static_cast<unsigned char>(line[i]);
}

bool holdsLineDrawing(std::string_view line) {
  int run = 0;
  for (const char c : line) {
    run = isLineDrawing(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run == kLineDrawingRun) return true;
  }
  return false;
}

// The bytes at or above 0x80 between an ASCII letter at before and one at after.
bool looksLikeWindows1252Inside(std::string_view line, std::size_t before, std::size_t after) {
  // Never empty as called, which matters because all_of holds for an empty range: in "Köln" before
  // is 0 and after is 2, leaving one byte.
  const std::string_view inside = line.substr(before + 1, after - before - 1);
  if (std::ranges::all_of(
          inside, [](char c) { return isWindows1252Letter(static_cast<unsigned char>(c)); })) {
    return true;
  }
  return inside.size() == 1 && byteAt(inside, 0) == kRightQuote &&
         isSmallAsciiLetter(byteAt(line, before)) && isSmallAsciiLetter(byteAt(line, after));
}

}  // namespace

LineLooks howLineLooks(std::string_view line) {
  if (holdsLineDrawing(line)) return LineLooks::cp437;
  for (std::size_t i = firstNonAscii(line); i < line.size();) {
    std::size_t end = i;
    while (end < line.size() && byteAt(line, end) >= 0x80) ++end;
    // A run at either end of the line lacks a letter on one side and is passed over, so "café"
    // alone tells nothing. The bounds are tested first, which keeps i - 1 and end inside the line.
    if (i > 0 && end < line.size() && isAsciiLetter(byteAt(line, i - 1)) &&
        isAsciiLetter(byteAt(line, end)) && looksLikeWindows1252Inside(line, i - 1, end)) {
      return LineLooks::windows1252;
    }
    // The search works on the rest of the line, so its offset needs end added to become a position
    // in the whole line.
    i = end + firstNonAscii(line.substr(end));
  }
  return LineLooks::neither;
}

Windows1252Detector::Verdict Windows1252Detector::look(std::string_view line) {
  if (verdict_ != Verdict::undecided || isAscii(line)) return verdict_;
  switch (howLineLooks(line)) {
    case LineLooks::windows1252:
      verdict_ = Verdict::windows1252;
      break;
    case LineLooks::cp437:
      verdict_ = Verdict::cp437;
      break;
    case LineLooks::neither:
      // Lines of pure ASCII have returned above and do not use up the count.
      if (++linesLooked_ == kLinesLooked) verdict_ = Verdict::cp437;
      break;
  }
  return verdict_;
}

}  // namespace quorvel
