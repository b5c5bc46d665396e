// The command line: arguments (the input split at NUL bytes) joined and split into fields. Put
// back together with the blanks that separated them, the fields give the command text.
#include "driver/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  const std::vector<std::string> arguments = quorvel::fuzz::piecesBetweenNuls(input);

  const quorvel::CommandText command = quorvel::commandText(arguments);
  QUORVEL_CHECK(command.separates.size() == command.text.size());
  QUORVEL_CHECK(command.text.empty() || command.text.front() != ' ');
  const long separating = std::count(command.separates.begin(), command.separates.end(), true);
  QUORVEL_CHECK(separating <= static_cast<long>(arguments.size()) - 1);
  if (command.empty()) return 0;

  const quorvel::ParsedCommand parsed = quorvel::parseCommandLine(command);
  QUORVEL_CHECK(parsed.missingField >= 0 && parsed.missingField <= 5);
  const quorvel::SendRequest& r = parsed.request;
  const std::string fields[] = {r.textFile, r.packetId, r.fromName, r.toName, r.subject};
  const int complete = parsed.missingField == 0 ? 5 : parsed.missingField - 1;
  std::string rebuilt;
  for (int i = 0; i < complete; ++i) rebuilt += fields[i] + " ";
  if (parsed.missingField == 0) {
    rebuilt += r.conference;
    QUORVEL_CHECK(r.conference == quorvel::upperCase(r.conference));
    QUORVEL_CHECK(r.conference == quorvel::upperCase(r.groupArgAsTyped));
    QUORVEL_CHECK((r.mode == quorvel::SendMode::group) == r.conference.starts_with('#'));
    QUORVEL_CHECK(r.statusFlag == ' ' || r.statusFlag == '*');
    // Private exactly when something follows the conference's closing blank.
    const std::size_t after = rebuilt.size();
    QUORVEL_CHECK((r.statusFlag == '*') == (command.text.size() > after + 1));
  }
  QUORVEL_CHECK(
      quorvel::fuzz::normalized(command.text).starts_with(quorvel::fuzz::normalized(rebuilt)));
  for (int i = 0; i < 4 && i < complete; ++i)
    QUORVEL_CHECK(fields[i] == quorvel::upperCase(fields[i]));
  // The name as typed is what the upper-cased one came from, and "-" alone is standard input.
  if (complete >= 1) {
    QUORVEL_CHECK(r.textFile == quorvel::upperCase(r.textFileAsTyped));
    QUORVEL_CHECK(r.textFromStandardInput == (r.textFileAsTyped == "-"));
  }
  return 0;
}
