// The command text and its splitting into the SendRequest, with the addressing report written
// as the fields are found: which report lines are on screen when a field is missing matters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/send_request.h"
#include "platform/console.h"

namespace quorvel {

// The arguments (already CP437) joined by single blanks, leading blanks removed.
std::string commandText(const std::vector<std::string>& arguments);

struct ParsedCommand {
  std::optional<SendRequest> request;  // empty: a field had no closing blank
  int missingField = 0;                // 1 (TextFile) to 5 (Subject) when request is empty
};

// Splits commandText (not empty, no leading blank) by counting single blanks and writes report
// lines 1 to 5 to out as it goes.
ParsedCommand parseCommandLine(std::string_view commandText, Console& out);

}  // namespace quorvel
