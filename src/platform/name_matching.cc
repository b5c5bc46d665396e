#include "platform/name_matching.h"

#include "text/text_rules.h"

namespace quorvel {

std::optional<std::string> matchEntry(std::string_view component,
                                      const std::vector<DirectoryEntry>& entries) {
  const std::string wanted = upperCase(component);
  const DirectoryEntry* exact = nullptr;
  const DirectoryEntry* caseVariant = nullptr;
  for (const DirectoryEntry& entry : entries) {
    if (entry.cp437Name == component) {
      if (exact == nullptr || entry.hostName < exact->hostName) exact = &entry;
    } else if (upperCase(entry.cp437Name) == wanted) {
      if (caseVariant == nullptr || entry.hostName < caseVariant->hostName) caseVariant = &entry;
    }
  }
  if (exact != nullptr) return exact->hostName;
  if (caseVariant != nullptr) return caseVariant->hostName;
  return std::nullopt;
}

std::vector<std::string> splitPath(std::string_view name) {
  std::vector<std::string> components;
  if (name.starts_with('/')) components.emplace_back();
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view component = name.substr(0, slash);
    if (!component.empty()) components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return components;
}

}  // namespace quorvel
