// Where names lead on the real disk, found once per run. A name's host path is looked up once
// and reused for every later opening until one of them fails; a directory that must be searched
// (no entry is spelled as the name or as its upper-cased form) is listed at most once, its entry
// names converted once. A name found under one of those spellings costs a lookup for each
// spelling tried and no listing. Paths are relative to the current directory unless the name
// began with "/"; the run never changes its current directory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/name_matching.h"
#include "text/status.h"

namespace quorvel {

class NameCache {
 public:
  struct HostPath {
    std::string path;    // where the file is, or where to create it
    bool exists;         // false: only the last component is missing
    bool known = false;  // found by an earlier lookup of this run, not looked up now
  };
  // The entry names of a directory, "." and ".." left out; the real one reads the directory.
  using Lister = std::function<Result<std::vector<std::string>>(const std::string& directory)>;

  // The real lister.
  static Result<std::vector<std::string>> listDirectory(const std::string& directory);

  NameCache() : lister_(listDirectory) {}
  explicit NameCache(Lister lister) : lister_(std::move(lister)) {}

  // 76 when a directory on the way is missing.
  Result<HostPath> resolve(std::string_view name);
  // The file was created at path: later lookups of name find it there.
  void remember(std::string_view name, std::string path);
  // Opening what name led to failed: the next lookup starts afresh, listing directories again.
  void forget(std::string_view name);

 private:
  // A directory's entries by their upper-cased CP437 name: the candidates matchEntry chooses
  // from.
  struct Listing {
    std::unordered_map<std::string, std::vector<DirectoryEntry>> byUpperName;
  };
  Result<const Listing*> listing(const std::string& directory);
  Result<HostPath> lookUp(std::string_view name);

  Lister lister_;
  std::unordered_map<std::string, std::string> found_;  // name -> path of an existing entry
  std::unordered_map<std::string, Listing> listings_;   // directory path -> its entries
};

}  // namespace quorvel
