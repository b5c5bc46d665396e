// What a reply archive holds, as unzip reads it: the tests check archives with a tool of their
// own, not with the library the program uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace quorvel::e2e {

inline const std::string kUnzipTool = "/usr/bin/unzip";

// The member's bytes as unzip gives them; nothing when unzip fails.
inline std::optional<std::string> archiveMember(const ScratchDirectory& dir,
                                                const std::string& archive,
                                                const std::string& name) {
  const Outcome outcome = run(kUnzipTool, {{"-p", archive, name}, dir.path()});
  if (outcome.status != 0) return std::nullopt;
  return outcome.out;
}

// The members' names, in archive order, as unzip -Z1 lists them.
inline std::vector<std::string> archiveMembers(const ScratchDirectory& dir,
                                               const std::string& archive) {
  const Outcome outcome = run(kUnzipTool, {{"-Z1", archive}, dir.path()});
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = outcome.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    names.push_back(outcome.out.substr(start, end - start));
  }
  return names;
}

}  // namespace quorvel::e2e
