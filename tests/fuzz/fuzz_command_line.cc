// The command line: arguments (the input split at NUL bytes) joined and split into fields. Put
// back together with the blanks that separated them, the fields give the command text.
#include "driver/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text/text_rules.h"

namespace {

// The rules applied to every field alike, so a whole text and its fields can be compared.
std::string normalized(std::string_view text) {
  std::string result = quorvel::upperCase(text);
  std::replace(result.begin(), result.end(), ';', ' ');
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos;
       start = end + 1) {
    arguments.emplace_back(input.substr(start, end - start));
  }
  arguments.emplace_back(input.substr(start));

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
    QUORVEL_CHECK((r.mode == quorvel::SendMode::group) == r.conference.starts_with('#'));
    QUORVEL_CHECK(r.statusFlag == ' ' || r.statusFlag == '*');
    // Private exactly when something follows the conference's closing blank.
    const std::size_t after = rebuilt.size();
    QUORVEL_CHECK((r.statusFlag == '*') == (command.text.size() > after + 1));
  }
  QUORVEL_CHECK(normalized(command.text).starts_with(normalized(rebuilt)));
  for (int i = 0; i < 4 && i < complete; ++i)
    QUORVEL_CHECK(fields[i] == quorvel::upperCase(fields[i]));
  return 0;
}
