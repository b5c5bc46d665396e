// The files of ours beside an archive: ".NAME.quorvel-" and six letters or digits for a new archive
// being written, ".NAME.quorvel-copy-" and six for a run's copy of its packet member, in the
// archive's folder. Only a run that holds the folder's lock makes them, so those found under the
// lock are what runs killed there left.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "host/file_descriptor.h"
#include "text/status.h"

namespace quorvel {

enum class TemporaryKind { archive, copy };

struct TemporaryFile {
  FileDescriptor fd;
  std::string path;
};

// A new name of ours beside the archive, for which make(path) makes the file, failing with
// EEXIST when there is one: the path made, or the errno that stopped it.
Result<std::string> newTemporaryName(const std::string& archivePath, TemporaryKind kind,
                                     const std::function<bool(const std::string&)>& make);
// A new file of ours beside the archive, made exclusively (the mode as open takes it, so the umask
// applies).
Result<TemporaryFile> temporaryFileBeside(const std::string& archivePath, TemporaryKind kind,
                                          mode_t mode);

// What removeLeftovers() found of killed runs: new archives they were writing, by archive (so
// those archives lack their messages), and copies of packet members, which tell nothing.
struct Leftovers {
  std::map<std::string, std::size_t> archives;
  std::size_t copies = 0;
};
// Removes every file of ours in the folder, regular files only.
Leftovers removeLeftovers(const std::string& folder);

// The path's last name.
std::string baseNameOf(const std::string& path);

}  // namespace quorvel
