// The fixed lines of a message part and the subject numbering: banners, "---", the tagline line.
#pragma once

#include <string>
#include <string_view>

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

// " \xFE QUORVEL 1.2b: " and the tagline text.
// utf8: the line of a UTF-8 message, its mark in UTF-8 (taglineText must be UTF-8 then).
std::string taglineLine(std::string_view taglineText, bool utf8 = false);

// The subject of a later part: the first 22 bytes of subject, blank-filled, and the last three
// bytes of the part number's text right-aligned: always 25 bytes.
std::string numberedSubject(std::string_view subject, int partNumber, bool utf8 = false);

}  // namespace quorvel
