#include "driver/archive_commit.h"

#include <string>

#include "driver/exit_status.h"
#include "text/error_numbers.h"

namespace quorvel {
namespace {

std::string reasonOf(int errorNumber) {
  switch (errorNumber) {
    case error::kDiskFull:
      return "the disk is full";
    case error::kPermissionDenied:
      return "the archive is write-protected";
    case error::kPathFileAccess:
      return "access denied";
    case error::kPathNotFound:
      return "the folder is gone";
    case error::kOutOfMemory:
      return "out of memory";
    case error::kInternalError:
      return "the archive is damaged";
    default:
      return "input/output error";
  }
}

}  // namespace

int commitArchives(ArchiveFileSystem& archives, Console& err, int status) {
  const std::vector<ArchiveFileSystem::Failure> failures = archives.commit();
  if (failures.empty()) return status;
  try {
    for (const ArchiveFileSystem::Failure& failure : failures) {
      err.writeMessageLine("Write error " + std::to_string(failure.errorNumber) + " in " +
                           failure.archiveName + ": " + reasonOf(failure.errorNumber) +
                           "; the archive is as it was, nothing of this run is in it");
    }
    err.finish();
  } catch (const BreakRequested&) {
    // A break during the run's last words: the status says what happened.
  }
  return status == exitStatus::kSuccess ? exitStatus::kIoError : status;
}

}  // namespace quorvel
