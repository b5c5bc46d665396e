#include "compose/part_composer.h"

#include <utility>

#include "compose/message_part.h"
#include "text/error_numbers.h"

namespace quorvel {

PartComposer::PartComposer(TextReader& text, std::string subject, std::string taglineText)
    : text_(text), subject_(std::move(subject)), taglineLine_(taglineLine(taglineText)) {
  part_.lines.reserve(kPartLineMaximum);
}

Result<const ComposedPart*> PartComposer::next() {
  if (ended_) return static_cast<const ComposedPart*>(nullptr);
  std::vector<std::string>& lines = part_.lines;
  lines.clear();
  if (started_) {
    ++part_.number;
    part_.subject = numberedSubject(subject_, part_.number);
    lines.emplace_back();
    lines.emplace_back(kContinuedFromBanner);
    lines.emplace_back();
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
      ended_ = true;
      return atEnd.status();
    }
    if (atEnd.value()) break;
    if (static_cast<int>(lines.size()) >= kPartLineLimit) {
      textRemains = true;
      break;
    }
    Result<std::string> line = text_.readTextLine();
    if (!line.ok()) {
      ended_ = true;
      // The reader found the end that atEndOfText just denied: take its word for it.
      if (line.errorNumber() == error::kEndOfText) break;
      return line.status();
    }
    lines.push_back(std::move(line).value());
    ++linesRead_;
  }
  part_.textEnd = lines.size();

  part_.continues = textRemains;
  if (textRemains) {
    lines.emplace_back();
    lines.emplace_back(kContinuedOnBanner);
    lines.emplace_back();
  } else {
    ended_ = true;
  }
  lines.emplace_back(kSeparatorLine);
  lines.push_back(taglineLine_);
  return static_cast<const ComposedPart*>(&part_);
}

}  // namespace quorvel
