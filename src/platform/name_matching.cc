/*
 * Chooses a directory entry for one path component by ranking the entries, and cuts paths into
 * such components. Comparisons use the CP437 names, but ties are settled by the host names, which
 * are also what is returned.
 */
#include "platform/name_matching.h"

#include "text/text_rules.h"

namespace quorvel {

std::vector<std::string> preferredSpellings(std::string_view component) {
  std::vector<std::string> spellings{std::string(component)};
  if (std::string upper = upperCase(component); upper != component) {
    spellings.push_back(std::move(upper));
  }
  return spellings;
}

std::optional<std::string> matchEntry(std::string_view component,
                                      const std::vector<DirectoryEntry>& entries) {
  const std::vector<std::string> spellings = preferredSpellings(component);
  const std::string wanted = upperCase(component);
  // One per preferred spelling, then the first case variant; each the first in byte order.
  std::vector<const DirectoryEntry*> best(spellings.size() + 1, nullptr);
  for (const DirectoryEntry& entry : entries) {
    // For "News.txt", an entry "News.txt" has rank 0, "NEWS.TXT" rank 1 and "news.txt" rank 2, the
    // last only because it matches once upper-cased.
    std::size_t rank = 0;
    while (rank < spellings.size() && entry.cp437Name != spellings[rank]) ++rank;
    if (rank == spellings.size() && upperCase(entry.cp437Name) != wanted) continue;
    if (best[rank] == nullptr || entry.hostName < best[rank]->hostName) best[rank] = &entry;
  }
  for (const DirectoryEntry* entry : best) {
    if (entry != nullptr) return entry->hostName;
  }
  return std::nullopt;
}

std::vector<std::string> splitPath(std::string_view name) {
  std::vector<std::string> components;
  // Keeps an absolute path apart from a relative one: the loop drops empty components, so "/A" and
  // "A" would otherwise come out the same.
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
