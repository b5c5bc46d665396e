// How an upper-cased CP437 name finds its file on a file system that tells upper from lower case.
// Component by component: an entry matches when its name, as CP437 and upper-cased, equals the
// component; an exact match wins, otherwise the first match in byte order of the entry names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct DirectoryEntry {
  std::string hostName;   // as the directory holds it
  std::string cp437Name;  // hostName taken as CP437
};

// The host name of the entry that component names, or nothing when no entry matches. The
// component is upper-cased for the comparison too, since callers upper-case only a to z.
std::optional<std::string> matchEntry(std::string_view component,
                                      const std::vector<DirectoryEntry>& entries);

// "A/B/C" as {"A", "B", "C"}; a leading "/" gives an empty first component, empty components
// between repeated slashes are dropped.
std::vector<std::string> splitPath(std::string_view name);

}  // namespace quorvel
