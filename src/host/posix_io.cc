/*
 * Wraps positioned I/O, truncation, locking and path lookups on the host, and turns errno into the
 * program's Status. Interrupted reads, writes, truncations and locks are made again. Only the lock
 * looks at the break signal, so a break ends that wait but lets a started write or truncation
 * finish. Descriptors stay the caller's.
 */
#include "host/posix_io.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text/error_numbers.h"

namespace quorvel {

Status writeAllAt(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // Zero for a non-empty write sets no errno, and trying again could loop forever.
    if (count == 0) return Status::failure(error::kDiskFull);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failureFromErrno(errno, FileOperation::write);
    }
    // A short write goes on where it stopped: 100 of 300 bytes taken moves offset by 100 and
    // leaves 200.
    offset += static_cast<std::uint64_t>(count);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return Status::success();
}

Result<std::size_t> readSomeAt(int fd, std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return failureFromErrno(errno, FileOperation::read);
  }
}

Status truncateFile(int fd, std::uint64_t length) {
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return failureFromErrno(errno, FileOperation::write);
  }
  return Status::success();
}

Status lockExclusively(int fd, const BreakSignal& breakSignal,
                       const std::function<void()>& beforeWaiting) {
  breakSignal.throwIfRequested();  // as before a read: the wait would not notice it
  // Trying without waiting first keeps beforeWaiting from running when the lock is free. Other
  // failures fall through to the waiting call, which sorts them out.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Status::success();
  if (errno == EWOULDBLOCK && beforeWaiting) beforeWaiting();
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) {
      // Another run holds the lock: a break ends the wait and the run.
      breakSignal.throwIfRequested();
      continue;
    }
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return Status::success();
    return failureFromErrno(errno, FileOperation::write);
  }
  return Status::success();
}

Result<struct stat> statFollowingLinks(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return status;
  // Saved because lstat below may overwrite errno.
  const int why = errno;
  struct stat named {};
  if (why == ENOENT && lstat(path.c_str(), &named) == 0) {
    return Status::failure(error::kPathFileAccess);
  }
  return failureFromErrno(why, FileOperation::open);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "a/b" gives "a"; "/b" needs its own case, as cutting at 0 would leave an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string followedLinks(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;
  std::string resolved(target);
  // realpath allocated the buffer with malloc, so it is freed here once copied.
  std::free(target);
  return resolved;
}

}  // namespace quorvel
