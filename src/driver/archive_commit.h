// The end of a --rep run: the reply archives are written, and each that could not be is named.
#pragma once

#include "archive/reply_archive.h"
#include "platform/platform.h"

namespace quorvel {

// The same platform with another file system.
inline Platform withFileSystem(const Platform& platform, FileSystem& fileSystem) {
  return Platform{fileSystem,     platform.out,         platform.err,
                  platform.clock, platform.environment, platform.codec};
}

// Commits the archives and writes one line to err for each that stays as it was. The run's exit
// status afterwards: 74 when an archive failed in a run that had none to report yet, else the
// status the run ended with.
int commitArchives(ArchiveFileSystem& archives, Console& err, int status);

}  // namespace quorvel
