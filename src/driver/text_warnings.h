// What readers would make of the text being posted, told once per run: an empty text, a first
// line they take for a header line, the line-end byte inside a line, a Windows-1252 text taken
// for CP437.
#pragma once

#include <string>
#include <string_view>

#include "codec/text_decoding.h"
#include "codec/windows1252_detection.h"
#include "compose/part_composer.h"
#include "driver/report.h"

namespace quorvel {

class TextWarnings {
 public:
  // textCharset tells what the text is read as while it is read (decodingSource's takenAs);
  // nullptr when the user named its charset. utf8Message: the text is read as UTF-8 for a
  // message marked so.
  TextWarnings(RunReport& report, std::string textFile, const Charset* textCharset,
               bool utf8Message = false)
      : report_(report),
        textFile_(std::move(textFile)),
        textCharset_(textCharset),
        utf8Message_(utf8Message) {}

  // Looks at each part as it is composed.
  void look(const ComposedPart& part);

 private:
  RunReport& report_;
  std::string textFile_;
  const Charset* textCharset_;
  bool utf8Message_;
  bool warnedOfLineEndByte_ = false;
  Windows1252Detector windows1252_;
};

// Readers take a first text line like these for a header line of the message.
bool looksLikeHeaderLine(std::string_view line);

}  // namespace quorvel
