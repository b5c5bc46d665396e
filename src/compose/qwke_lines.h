// Header lines at the top of a message's text that carry the fields longer than the 128-byte
// header holds, as QWKE readers write and read them: "From: ", "To: ", "Subject: ", in that
// order and only for a field over 25 characters, then one empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/record_layout.h"

namespace quorvel {

// The header's to, from and subject fields.
inline constexpr std::size_t kHeaderNameWidth = kToField.width;
static_assert(kFromField.width == kHeaderNameWidth && kSubjectField.width == kHeaderNameWidth);
inline constexpr std::size_t kQwkeValueLimit = 71;  // what readers take of a header line's value

// The value a subject line carries: from part 2 on it ends with a blank and the part number, and
// the subject is cut so that they still fit.
std::string qwkeSubjectValue(std::string_view subject, int partNumber, bool utf8 = false);
// The subject of the part whole, with no limit: a blank and the part number from part 2 on.
std::string wholeSubjectValue(std::string_view subject, int partNumber);

// The order of the lines. Mail to an address puts To: and Subject: first: a board that mails to
// the address in To: reads those lines only while they come first.
enum class QwkeOrder { fromToSubject, mailToAddress };

// The lines to put before the part's text; empty when every field fits the header. utf8: the
// values are UTF-8, cut between characters.
std::vector<std::string> qwkeLines(std::string_view fromName, std::string_view toName,
                                   std::string_view subject, int partNumber,
                                   QwkeOrder order = QwkeOrder::fromToSubject, bool utf8 = false);

}  // namespace quorvel
