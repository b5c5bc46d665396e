#include "platform/posix_sink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

FdStream::FdStream(int fd) : fd_(fd), isTerminal_(isatty(fd) == 1) {}

void FdStream::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking stream handed over by the caller: wait until it takes more.
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace quorvel
