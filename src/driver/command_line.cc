#include "driver/command_line.h"

#include <array>

#include "text/text_rules.h"

namespace quorvel {

namespace {

// The first blank at or after start; 0 when there is none.
int blankFrom(std::string_view text, int start) {
  const Result<int> found = findBytes(start, text, " ");
  return found.ok() ? found.value() : 0;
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

std::string commandText(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  return std::string(trimLeadingBlanks(text));
}

ParsedCommand parseCommandLine(std::string_view text) {
  // Fields are found by counting single blanks: two blanks in a row make an empty field.
  ParsedCommand parsed;
  SendRequest& request = parsed.request;
  std::string* const fields[] = {&request.textFile, &request.packetId, &request.fromName,
                                 &request.toName, &request.subject};
  std::array<int, 7> blank{};  // blank[i] ends field i; blank[0] stands before the text
  for (std::size_t i = 1; i <= 5; ++i) {
    blank[i] = blankFrom(text, blank[i - 1] + 1);
    if (blank[i] == 0) {
      parsed.missingField = static_cast<int>(i);
      return parsed;
    }
    std::string field = bytesBetween(text, blank[i - 1] + 1, blank[i] - 1);
    if (i <= 4) field = upperCase(field);  // the subject keeps its case
    if (i >= 3) field = withBlanksForSemicolons(std::move(field));
    *fields[i - 1] = std::move(field);
  }

  const int end = static_cast<int>(text.size());
  blank[6] = blankFrom(text, blank[5] + 1);
  request.conference =
      upperCase(bytesBetween(text, blank[5] + 1, blank[6] > 0 ? blank[6] - 1 : end));
  request.mode = request.conference.starts_with('#') ? SendMode::group : SendMode::single;
  request.groupArg = request.conference;
  // Only whether anything follows the sixth blank matters, even a single blank.
  const bool hasPrivateMarker = blank[6] > 0 && blank[6] < end;
  request.statusFlag = hasPrivateMarker ? '*' : ' ';
  return parsed;
}

}  // namespace quorvel
