#include "compose/message_part.h"

#include "text/program_info.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr char kTaglineMark = '\xFE';  // a small filled square in CP437
constexpr int kSubjectKeptLength = 22;
constexpr int kPartNumberWidth = 3;

}  // namespace

std::string taglineLine(std::string_view taglineText) {
  std::string line;
  line.reserve(kProgramName.size() + kVersionText.size() + taglineText.size() + 6);
  line += ' ';
  line += kTaglineMark;
  line += ' ';
  line += kProgramName;
  line += ' ';
  line += kVersionText;
  line += ": ";
  line += taglineText;
  return line;
}

std::string numberedSubject(std::string_view subject, int partNumber, bool utf8) {
  return leftField(utf8 ? utf8Prefix(subject, kSubjectKeptLength) : subject, kSubjectKeptLength) +
         rightField(numberText(partNumber), kPartNumberWidth);
}

}  // namespace quorvel
