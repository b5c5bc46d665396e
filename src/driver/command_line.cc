#include "driver/command_line.h"

#include <algorithm>
#include <array>

#include "text/text_rules.h"

namespace quorvel {

namespace {

// The first separating blank at or after start (positions from 1); 0 when there is none.
int blankFrom(const CommandText& command, int start) {
  for (auto i = static_cast<std::size_t>(start - 1); i < command.text.size(); ++i) {
    if (command.text[i] == ' ' && command.separates[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Bytes first to last (positions from 1); empty when last < first.
std::string bytesBetween(std::string_view text, int first, int last) {
  if (last < first) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
}

std::string withBlanksForSemicolons(std::string field) {
  (void)replaceBytes(field, ";", " ");  // equal sets: cannot fail
  return field;
}

}  // namespace

CommandText commandText(const std::vector<std::string>& arguments) {
  CommandText command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      command.text += ' ';
      command.separates.push_back(true);
    }
    command.text += arguments[i];
    command.separates.resize(command.text.size(), false);
  }
  // Leading blanks go, whether they joined empty arguments or were typed.
  const std::size_t first = std::min(command.text.find_first_not_of(' '), command.text.size());
  command.text.erase(0, first);
  command.separates.erase(command.separates.begin(),
                          command.separates.begin() + static_cast<std::ptrdiff_t>(first));
  return command;
}

CommandText commandTail(std::string_view text) {
  return CommandText{std::string(text), std::vector<bool>(text.size(), true)};
}

ParsedCommand parseCommandLine(const CommandText& command, bool utf8) {
  const std::string_view text = command.text;
  // Fields are found by counting single blanks: two blanks in a row make an empty field.
  ParsedCommand parsed;
  SendRequest& request = parsed.request;
  std::string* const fields[] = {&request.textFile, &request.packetId, &request.fromName,
                                 &request.toName, &request.subject};
  std::array<int, 7> blank{};  // blank[i] ends field i; blank[0] stands before the text
  for (std::size_t i = 1; i <= 5; ++i) {
    blank[i] = blankFrom(command, blank[i - 1] + 1);
    if (blank[i] == 0) {
      parsed.missingField = static_cast<int>(i);
      return parsed;
    }
    std::string field = bytesBetween(text, blank[i - 1] + 1, blank[i] - 1);
    if (i == 1) {
      request.textFileAsTyped = field;
      // Only "-" itself: "./-" names the file "-".
      request.textFromStandardInput = field == "-";
    }
    if (i == 4) request.toNameAsTyped = withBlanksForSemicolons(field);
    // The subject keeps its case; in UTF-8 only ASCII letters change theirs.
    if (i <= 4) field = utf8 ? upperCaseAscii(field) : upperCase(field);
    if (i >= 3) field = withBlanksForSemicolons(std::move(field));
    *fields[i - 1] = std::move(field);
  }

  const int end = static_cast<int>(text.size());
  blank[6] = blankFrom(command, blank[5] + 1);
  request.groupArgAsTyped = bytesBetween(text, blank[5] + 1, blank[6] > 0 ? blank[6] - 1 : end);
  request.conference = upperCase(request.groupArgAsTyped);
  request.mode = request.conference.starts_with('#') ? SendMode::group : SendMode::single;
  request.groupArg = request.conference;
  // Only whether anything follows the sixth blank matters, even a single blank.
  const bool hasPrivateMarker = blank[6] > 0 && blank[6] < end;
  request.statusFlag = hasPrivateMarker ? '*' : ' ';
  return parsed;
}

}  // namespace quorvel
