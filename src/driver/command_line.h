// The command text and its splitting into the SendRequest. Pure: the driver writes the
// addressing report from what comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "packet/send_request.h"

namespace quorvel {

// The command as one text. Only the blanks that join two arguments separate fields: a blank
// typed inside an argument ('Jo Sysop') stays inside its field.
struct CommandText {
  std::string text;
  std::vector<bool> separates;  // per byte of text

  bool empty() const { return text.empty(); }
};

// The arguments (already CP437) joined by single blanks, leading blanks removed.
CommandText commandText(const std::vector<std::string>& arguments);
// A command tail in which every blank separates, as a DOS command line has it.
CommandText commandTail(std::string_view text);

struct ParsedCommand {
  // Complete when missingField is 0; otherwise holds the fields before the missing one.
  SendRequest request;
  int missingField = 0;  // 1 (TextFile) to 5 (Subject): that field had no closing blank
};

// Splits the command (not empty, no leading blank) by counting single separating blanks. utf8:
// the command is UTF-8, whose characters upper-casing must not break apart.
ParsedCommand parseCommandLine(const CommandText& command, bool utf8 = false);

}  // namespace quorvel
