// Name matching: the entry found is one of the directory's, its name upper-cased equals the
// component upper-cased, an exact name wins, then the upper-cased one; and splitting a path keeps
// every byte but slashes.
#include "platform/name_matching.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  // The component, then the directory's entries, separated by NUL bytes.
  const std::vector<std::string> parts = quorvel::fuzz::piecesBetweenNuls(input);
  const std::string component = parts.front();
  std::vector<quorvel::DirectoryEntry> entries;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    entries.push_back({parts[i], parts[i]});
  }

  const std::optional<std::string> match = quorvel::matchEntry(component, entries);
  const auto exact = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.hostName == component; });
  if (exact != entries.end()) QUORVEL_CHECK(match == component);
  const std::string upper = quorvel::upperCase(component);
  const bool upperThere = std::any_of(entries.begin(), entries.end(),
                                      [&](const auto& e) { return e.hostName == upper; });
  if (exact == entries.end() && upperThere) QUORVEL_CHECK(match == upper);
  const bool any = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
    return quorvel::upperCase(e.cp437Name) == quorvel::upperCase(component);
  });
  QUORVEL_CHECK(match.has_value() == any);
  if (match) {
    QUORVEL_CHECK(std::any_of(entries.begin(), entries.end(),
                              [&](const auto& e) { return e.hostName == *match; }));
    QUORVEL_CHECK(quorvel::upperCase(*match) == quorvel::upperCase(component));
  }

  const std::vector<std::string> components = quorvel::splitPath(input);
  std::string joined;
  for (const std::string& c : components) {
    QUORVEL_CHECK(c.find('/') == std::string::npos);
    joined += c;
  }
  std::string withoutSlashes(input);
  withoutSlashes.erase(std::remove(withoutSlashes.begin(), withoutSlashes.end(), '/'),
                       withoutSlashes.end());
  QUORVEL_CHECK(joined == withoutSlashes);
  QUORVEL_CHECK(input.starts_with('/') == (!components.empty() && components.front().empty()));
  return 0;
}
