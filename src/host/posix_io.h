// Positioned reads and writes, truncation and locks on a descriptor, retried when a signal
// interrupts them, with the host's failures as error numbers and causes: what every POSIX file
// of the program shares.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/errno_mapping.h"
#include "platform/break_signal.h"
#include "text/status.h"

namespace quorvel {

inline Status failureFromErrno(int errnoValue, FileOperation operation) {
  return Status::failure(errorNumberForErrno(errnoValue, operation), causeForErrno(errnoValue));
}

// All of bytes at offset, or the failure: 61 when the disk took fewer bytes than given.
Status writeAllAt(int fd, std::uint64_t offset, std::string_view bytes);
// Up to buffer.size() bytes at offset; 0 at the end of the file.
Result<std::size_t> readSomeAt(int fd, std::uint64_t offset, std::span<char> buffer);
Status truncateFile(int fd, std::uint64_t length);
// An exclusive flock on fd, waited for: beforeWaiting (when given) runs first when another
// holds it, and a break during the wait throws BreakRequested. A file system without locks
// (some network mounts) gives success: the run goes unprotected rather than not at all.
Status lockExclusively(int fd, const BreakSignal& breakSignal,
                       const std::function<void()>& beforeWaiting = {});

// What the path is, links followed: 75 for a dangling link (no file to read, and one that an
// append must not create through), 53 for nothing there, the host's failure otherwise.
Result<struct stat> statFollowingLinks(const std::string& path);

// The folder a path names a file in: "." for a bare name.
std::string folderOf(const std::string& path);

// The file a symbolic link leads to, or the path itself when it is none (or a dangling one).
std::string followedLinks(const std::string& path);

}  // namespace quorvel
