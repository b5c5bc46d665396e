#include "host/posix_sink.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace quorvel {

FdStream::FdStream(int fd, const BreakSignal& breakSignal)
    : fd_(fd), breakSignal_(breakSignal), isTerminal_(isatty(fd) == 1) {}

void FdStream::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t take = bytes.size();
    if (breakSignal_.isRequested()) {
      // Only what the stream takes without waiting: a pipe write of at most PIPE_BUF bytes
      // never blocks once poll says the pipe has room.
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
      take = std::min<std::size_t>(take, PIPE_BUF);
    }
    const ssize_t count = write(fd_, bytes.data(), take);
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
