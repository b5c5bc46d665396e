#include "platform/posix_sink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvel {

PosixSink::PosixSink(int fd, const Cp437Codec& codec)
    : fd_(fd), codec_(codec), isTerminal_(isatty(fd) == 1) {}

void PosixSink::writeText(std::string_view cp437) {
  if (codec_.hostIsUtf8()) {
    writeAll(codec_.toHost(cp437));
    return;
  }
  // Passed as they are, 0x80 to 0x9F would reach an 8-bit terminal as control codes (0x9B is
  // CSI), so data could still send escape sequences.
  std::string shown(cp437);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) c = '?';
  }
  writeAll(shown);
}

void PosixSink::writeControl(std::string_view raw) { writeAll(raw); }

void PosixSink::writeAll(std::string_view bytes) {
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
