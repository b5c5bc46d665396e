#include "driver/text_warnings.h"

#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {

bool looksLikeHeaderLine(std::string_view line) {
  if (line.starts_with('@')) return true;
  const std::string upper = upperCase(line.substr(0, 8));
  return upper.starts_with("FROM:") || upper.starts_with("TO:") || upper.starts_with("SUBJECT:");
}

void TextWarnings::look(const ComposedPart& part) {
  if (part.number == 1 && !part.continues && part.textBegin == part.textEnd) {
    report_.textIsEmpty(textFile_);
  }
  if (part.number == 1 && part.textBegin < part.textEnd &&
      looksLikeHeaderLine(part.lines[part.textBegin])) {
    report_.textBeginsLikeAHeaderLine(textFile_, part.lines[part.textBegin]);
  }
  // Lines are looked at after their bytes were read, so a line holding a byte at or above 0x80
  // is looked at once the decoding has decided what the text is.
  // A UTF-8 message holds the text's characters converted already, and ends its lines with LF:
  // neither check applies to its bytes.
  if (utf8Message_) return;
  if (textCharset_ != nullptr && *textCharset_ == Charset::cp437) {
    for (std::size_t i = part.textBegin;
         i < part.textEnd && windows1252_.verdict() == Windows1252Detector::Verdict::undecided;
         ++i) {
      if (windows1252_.look(part.lines[i]) == Windows1252Detector::Verdict::windows1252) {
        report_.textLooksLikeWindows1252(
            textFile_, part.firstLineNumber + static_cast<int>(i - part.textBegin), part.lines[i]);
      }
    }
  }
  if (warnedOfLineEndByte_) return;
  for (std::size_t i = part.textBegin; i < part.textEnd; ++i) {
    if (part.lines[i].find(kLineTerminator) == std::string::npos) continue;
    warnedOfLineEndByte_ = true;
    report_.textHoldsLineEndByte(textFile_,
                                 part.firstLineNumber + static_cast<int>(i - part.textBegin));
    return;
  }
}

}  // namespace quorvel
