#include "host/posix_io.h"

#include <unistd.h>

#include <cerrno>

#include "text/error_numbers.h"

namespace quorvel {

Status writeAllAt(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (count == 0) return Status::failure(error::kDiskFull);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC) return Status::failure(error::kDiskFull);
      return failureFromErrno(errno, FileOperation::write);
    }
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

}  // namespace quorvel
