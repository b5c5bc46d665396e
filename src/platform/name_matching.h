// How a CP437 name finds its file on a file system that tells upper from lower case.
// Component by component: the entry spelled exactly as the component wins, then the one spelled
// as its upper-cased form, then the first in byte order of the entries whose name, as CP437 and
// upper-cased, equals the component upper-cased. A name the user typed thus opens that very file
// when it is there, and a name the program formed upper-cased (a packet's) the upper-case one.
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

// The spellings tried before any other, in order: the component as given, then upper-cased
// (once when the two are the same). Lets a host look these up without reading the directory.
std::vector<std::string> preferredSpellings(std::string_view component);

// The host name of the entry that component names, or nothing when no entry matches.
std::optional<std::string> matchEntry(std::string_view component,
                                      const std::vector<DirectoryEntry>& entries);

// "A/B/C" as {"A", "B", "C"}; a leading "/" gives an empty first component, empty components
// between repeated slashes are dropped.
std::vector<std::string> splitPath(std::string_view name);

}  // namespace quorvel
