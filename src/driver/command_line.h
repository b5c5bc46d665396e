// The command text and its splitting into the SendRequest. Pure: the driver writes the
// addressing report from what comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "packet/send_request.h"

namespace quorvel {

// The arguments (already CP437) joined by single blanks, leading blanks removed.
std::string commandText(const std::vector<std::string>& arguments);

struct ParsedCommand {
  // Complete when missingField is 0; otherwise holds the fields before the missing one.
  SendRequest request;
  int missingField = 0;  // 1 (TextFile) to 5 (Subject): that field had no closing blank
};

// Splits commandText (not empty, no leading blank) by counting single blanks.
ParsedCommand parseCommandLine(std::string_view commandText);

}  // namespace quorvel
