// What readers would make of the text being posted, told once per run: an empty text, a first
// line they take for a header line, the line-end byte inside a line.
#pragma once

#include <string>
#include <string_view>

#include "compose/part_composer.h"
#include "driver/report.h"

namespace quorvel {

class TextWarnings {
 public:
  TextWarnings(RunReport& report, std::string textFile)
      : report_(report), textFile_(std::move(textFile)) {}

  // Looks at each part as it is composed.
  void look(const ComposedPart& part);

 private:
  RunReport& report_;
  std::string textFile_;
  bool warnedOfLineEndByte_ = false;
};

// Readers take a first text line like these for a header line of the message.
bool looksLikeHeaderLine(std::string_view line);

}  // namespace quorvel
