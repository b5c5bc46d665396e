#include "platform/posix_sink.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel {

PosixSink::PosixSink(int fd, const Cp437Codec& codec)
    : fd_(fd), codec_(codec), isTerminal_(isatty(fd) == 1) {}

void PosixSink::writeText(std::string_view cp437) { writeAll(codec_.toHost(cp437)); }

void PosixSink::writeControl(std::string_view raw) { writeAll(raw); }

void PosixSink::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace quorvel
