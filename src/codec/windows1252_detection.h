// Whether a text that is no UTF-8, and so is posted as CP437, was written in Windows-1252 (or
// Latin-1, which has its letters at the same code points). Decided line by line as the text is
// read, on the first lines that hold a byte at or above 0x80: neither a second reading nor the
// whole text is needed.
#pragma once

#include <string_view>

namespace quorvel {

// What one line of the text shows (the line as read, without its line end):
//  - cp437: line drawing, three or more bytes of 0xB0-0xDF in a row ("───", "══╗", "░▒▓");
//    Windows-1252 has capitals and signs there, never three in a row in real text ("»Ärger«",
//    "GRÜßE": two);
//  - windows1252: between two ASCII letters, one or more bytes that are all Windows-1252 letters
//    (0xC0-0xFF but × and ÷: "Köln", "Grüße"), where CP437 has line drawing, Greek and signs,
//    which do not stand inside a word; 0xE1 (á) is left out, as it is CP437's ß ("Straße"). Or
//    ’ (0x92, CP437's Æ) between two small letters: "don’t";
//  - neither: CP437 keeps its accents at 0x80-0xA5, so they tell nothing either way.
// Line drawing wins over letters in the same line.
enum class LineLooks { neither, windows1252, cp437 };
LineLooks howLineLooks(std::string_view line);

// Feeds the text's lines in order. The first line that looks like either decides; a text whose
// first kLinesLooked lines holding a byte at or above 0x80 show neither is CP437, so a stray
// line deep in a long DOS text does not decide.
class Windows1252Detector {
 public:
  static constexpr int kLinesLooked = 20;
  enum class Verdict { undecided, windows1252, cp437 };

  // The verdict after this line; once decided, further lines change nothing.
  Verdict look(std::string_view line);
  Verdict verdict() const { return verdict_; }

 private:
  Verdict verdict_ = Verdict::undecided;
  int linesLooked_ = 0;
};

}  // namespace quorvel
