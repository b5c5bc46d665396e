/*
 * Reads the text through TextReader and gives it out part by part, all in the one part_ that
 * next() refills. started_, ended_ and linesRead_ carry the position from call to call, and the
 * strings of the previous part go round through spareLines_ to be written again.
 */
#include "compose/part_composer.h"

#include <utility>

#include "compose/message_part.h"
#include "text/error_numbers.h"

namespace quorvel {

PartComposer::PartComposer(TextReader& text, std::string subject, std::string taglineText,
                           bool utf8)
    : text_(text),
      subject_(std::move(subject)),
      taglineLine_(taglineLine(taglineText, utf8)),
      utf8_(utf8) {
  part_.lines.reserve(kPartLineMaximum);
  spareLines_.reserve(kPartLineMaximum);
}

void PartComposer::addLine(std::string_view line) {
  if (spareLines_.empty()) {
    part_.lines.emplace_back(line);
    return;
  }
  std::string& spare = spareLines_.back();
  // assign can reuse the memory the string already has. spare refers into spareLines_, so the pop
  // has to come after the move.
  spare.assign(line);
  part_.lines.push_back(std::move(spare));
  spareLines_.pop_back();
}

Result<const ComposedPart*> PartComposer::next() {
  if (ended_) return static_cast<const ComposedPart*>(nullptr);
  std::vector<std::string>& lines = part_.lines;
  // Must come before clear(), which would destroy the strings and their memory.
  for (std::string& line : lines) spareLines_.push_back(std::move(line));
  lines.clear();
  if (started_) {
    ++part_.number;
    part_.subject = numberedSubject(subject_, part_.number, utf8_);
    addLine({});
    addLine(kContinuedFromBanner);
    addLine({});
  } else {
    part_.subject = subject_;
    started_ = true;
  }

  part_.textBegin = lines.size();
  part_.firstLineNumber = linesRead_ + 1;
  // The end test comes first, so an exhausted text stops the part whatever its count.
  bool textRemains = false;
  for (;;) {
    const Result<bool> atEnd = text_.atEndOfText();
    if (!atEnd.ok()) {
      // Set before returning, so the next call gives nullptr and does not read again.
      ended_ = true;
      return atEnd.status();
    }
    if (atEnd.value()) break;
    // The opening banner is already in lines, so the first part takes 75 lines of text and later
    // ones 72: a text of 147 lines fills exactly two parts.
    if (static_cast<int>(lines.size()) >= kPartLineLimit) {
      textRemains = true;
      break;
    }
    const Result<std::string_view> line = text_.readLine();
    if (!line.ok()) {
      ended_ = true;
      // The reader found the end that atEndOfText just denied: take its word for it.
      if (line.errorNumber() == error::kEndOfText) break;
      return line.status();
    }
    addLine(line.value());
    ++linesRead_;
  }
  part_.textEnd = lines.size();

  part_.continues = textRemains;
  if (textRemains) {
    addLine({});
    addLine(kContinuedOnBanner);
    addLine({});
  } else {
    ended_ = true;
  }
  addLine(kSeparatorLine);
  addLine(taglineLine_);
  return static_cast<const ComposedPart*>(&part_);
}

}  // namespace quorvel
