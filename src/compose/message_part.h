// A message part: up to 75 lines read from the text (banner lines included), framed by the
// continuation banners, closed by "---" and the tagline line. Holds at most 80 lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

inline constexpr int kPartLineLimit = 75;  // lines read into one part, banner lines included
// With the continued-on banner, "---" and the tagline line.
inline constexpr int kPartLineMaximum = kPartLineLimit + 5;
inline constexpr std::string_view kContinuedFromBanner =
    "                  *****  Continued from Previous Message  *****";
inline constexpr std::string_view kContinuedOnBanner =
    "       *****  C o n t i n u e d   o n   N e x t   M e s s a g e  *****";
inline constexpr std::string_view kSeparatorLine = "---";
inline constexpr std::string_view kDefaultTagline = "This is my very favorite tagline";
inline constexpr int kTaglineOverrideLimit = 62;  // keeps the tagline line within 79 columns

struct MessagePart {
  std::vector<std::string> lines;
  int readCount = 0;  // lines in the part when reading stopped for the latest part; 0 before

  int lineCount() const { return static_cast<int>(lines.size()); }
};

// An empty line, the continued-from banner, an empty line.
void addContinuedFromBanner(MessagePart& part);

// Appends text lines until the text ends or the part holds 75 lines, sets readCount, and tells
// whether text remains for another part. A failed read comes back as its error number; the part
// is then incomplete and must not be sent.
Result<bool> readPart(MessagePart& part, TextReader& text);

// The continued-on banner with its empty lines when text remains, then "---" and the tagline line.
void completePart(MessagePart& part, bool textRemains, std::string_view taglineText);

// " \xFE QUORVEL 1.2b: " and the tagline text.
std::string taglineLine(std::string_view taglineText);

// The subject of a later part: the first 22 bytes of subject, blank-filled, and the last three
// bytes of the part number's text right-aligned: always 25 bytes.
std::string numberedSubject(std::string_view subject, int partNumber);

// After sending: when text remains, raises partNumber and numbers subject; empties the part's
// lines. readCount stays, so the next part begins with the continued-from banner.
void closePart(MessagePart& part, bool textRemains, std::string& subject, int& partNumber);

}  // namespace quorvel
