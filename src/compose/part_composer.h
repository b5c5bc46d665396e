// Turns the text into the sequence of parts that are posted one after the other: up to 75 lines
// each (banner lines included), framed by the continuation banners, closed by "---" and the
// tagline line, later parts with a numbered subject. The order of the steps lives here only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

struct ComposedPart {
  std::vector<std::string> lines;  // at most 80
  std::string subject;             // the first part's as given; later ones numbered
  int number = 1;                  // from 1
  bool continues = false;          // another part follows: it ends with the continued-on banner
  // The text's own lines are lines[textBegin] up to lines[textEnd - 1]; the first of them is
  // line firstLineNumber of the text (from 1).
  std::size_t textBegin = 0;
  std::size_t textEnd = 0;
  int firstLineNumber = 1;
};

class PartComposer {
 public:
  // text must outlive the composer. utf8: the subject and the tagline text are UTF-8, numbered
  // subjects cut it between characters and the tagline line is UTF-8 too.
  PartComposer(TextReader& text, std::string subject, std::string taglineText, bool utf8 = false);

  // The next part, or nullptr once the text has ended. The text always gives one part, an empty
  // text too. A failed read comes back as its error number: the part being read is dropped and
  // the sequence ends there. The part returned stays valid until the next call.
  Result<const ComposedPart*> next();

 private:
  // Appends a line to the part in a string of an earlier part, so that once the first parts are
  // read no line needs memory of its own.
  void addLine(std::string_view line);

  TextReader& text_;
  std::string subject_;
  std::string taglineLine_;
  ComposedPart part_;
  std::vector<std::string> spareLines_;  // the strings of the part before, for addLine
  int linesRead_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool utf8_ = false;
};

}  // namespace quorvel
