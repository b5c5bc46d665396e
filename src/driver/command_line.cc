#include "driver/command_line.h"

#include <array>

#include "text/text_rules.h"

namespace quorvel {

namespace {

constexpr std::array<std::string_view, 4> kReportLabels = {
    "File to be sent              : ",
    "To BBS Packet ID             : ",
    "This message is from         : ",
    "This message is to           : ",
};
constexpr std::string_view kConferenceLabel = "Routing to Conference Number : ";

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

void reportLine(Console& out, std::string_view label, std::string_view value) {
  out.writePiece(label);
  out.writePiece(value);
  out.endLine();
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

ParsedCommand parseCommandLine(std::string_view text, Console& out) {
  // Fields are found by counting single blanks: two blanks in a row make an empty field.
  std::array<int, 7> blank{};  // blank[i] ends field i; blank[0] stands before the text
  std::array<std::string, 5> field;
  for (int i = 1; i <= 5; ++i) {
    blank[i] = blankFrom(text, blank[i - 1] + 1);
    if (blank[i] == 0) return ParsedCommand{std::nullopt, i};
    field[i - 1] = bytesBetween(text, blank[i - 1] + 1, blank[i] - 1);
    if (i <= 4) {
      field[i - 1] = upperCase(field[i - 1]);
      if (i >= 3) field[i - 1] = withBlanksForSemicolons(field[i - 1]);
      reportLine(out, kReportLabels[i - 1], field[i - 1]);
    }
  }

  SendRequest request;
  request.textFile = field[0];
  request.packetId = field[1];
  request.fromName = field[2];
  request.toName = field[3];
  request.subject = withBlanksForSemicolons(field[4]);

  const int end = static_cast<int>(text.size());
  blank[6] = blankFrom(text, blank[5] + 1);
  request.conference =
      upperCase(bytesBetween(text, blank[5] + 1, blank[6] > 0 ? blank[6] - 1 : end));
  request.mode = request.conference.starts_with('#') ? SendMode::group : SendMode::single;
  request.groupArg = request.conference;

  out.writePiece(kConferenceLabel);
  out.writePiece(request.conference);
  out.writePiece(" ");

  // Only whether anything follows the sixth blank matters, even a single blank.
  const bool hasPrivateMarker = blank[6] > 0 && blank[6] < end;
  request.statusFlag = hasPrivateMarker ? '*' : ' ';
  out.writePiece(privacyText(request.statusFlag));
  out.endLine();
  return ParsedCommand{std::move(request), 0};
}

}  // namespace quorvel
