/*
 * Builds the tagline line and the fixed-width subject that later parts carry.
 */
#include "compose/message_part.h"

#include "text/program_info.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kTaglineMark = "\xFE";              // a small filled square in CP437
constexpr std::string_view kUtf8TaglineMark = "\xE2\x96\xA0";  // the same square, U+25A0
constexpr int kSubjectKeptLength = 22;
constexpr int kPartNumberWidth = 3;

}  // namespace

std::string taglineLine(std::string_view taglineText, bool utf8) {
  std::string line;
  // The 8 covers the longer mark, 3 bytes in UTF-8, with three blanks and the ": ".
  line.reserve(kProgramName.size() + kVersionText.size() + taglineText.size() + 8);
  line += ' ';
  line += utf8 ? kUtf8TaglineMark : kTaglineMark;
  line += ' ';
  line += kProgramName;
  line += ' ';
  line += kVersionText;
  line += ": ";
  line += taglineText;
  return line;
}

std::string numberedSubject(std::string_view subject, int partNumber, bool utf8) {
  // Cutting comes before padding: utf8Prefix may stop short of 22 bytes rather than split a
  // character, and leftField fills the gap with blanks.
  return leftField(utf8 ? utf8Prefix(subject, kSubjectKeptLength) : subject, kSubjectKeptLength) +
         rightField(numberText(partNumber), kPartNumberWidth);
}

}  // namespace quorvel
