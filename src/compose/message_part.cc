#include "compose/message_part.h"

#include <string>
#include <utility>

#include "text/error_numbers.h"
#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr char kTaglineMark = '\xFE';  // a small filled square in CP437
constexpr int kSubjectKeptLength = 22;
constexpr int kPartNumberWidth = 3;

}  // namespace

void addContinuedFromBanner(MessagePart& part) {
  part.lines.emplace_back();
  part.lines.emplace_back(kContinuedFromBanner);
  part.lines.emplace_back();
}

Result<bool> readPart(MessagePart& part, TextReader& text) {
  part.lines.reserve(kPartLineMaximum);
  while (true) {
    const Result<bool> atEnd = text.atEndOfText();
    if (!atEnd.ok()) return atEnd.status();
    if (atEnd.value() || part.lineCount() >= kPartLineLimit) {
      part.readCount = part.lineCount();
      return !atEnd.value();
    }
    Result<std::string> line = text.readTextLine();
    if (!line.ok()) {
      if (line.errorNumber() != error::kEndOfText) return line.status();
      // The reader found the end that atEndOfText just denied: take its word for it.
      part.readCount = part.lineCount();
      return false;
    }
    part.lines.push_back(std::move(line).value());
  }
}

void completePart(MessagePart& part, bool textRemains, std::string_view taglineText) {
  if (textRemains) {
    part.lines.emplace_back();
    part.lines.emplace_back(kContinuedOnBanner);
    part.lines.emplace_back();
  }
  part.lines.emplace_back(kSeparatorLine);
  part.lines.push_back(taglineLine(taglineText));
}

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

std::string numberedSubject(std::string_view subject, int partNumber) {
  return leftField(subject, kSubjectKeptLength) +
         rightField(numberText(partNumber), kPartNumberWidth);
}

void closePart(MessagePart& part, bool textRemains, std::string& subject, int& partNumber) {
  if (textRemains) {
    ++partNumber;
    subject = numberedSubject(subject, partNumber);
  }
  part.lines.clear();
}

}  // namespace quorvel
