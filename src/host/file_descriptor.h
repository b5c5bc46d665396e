// An open POSIX file descriptor with one owner: moved, never copied, closed by its destructor.
// The POSIX sources and packets hold one, so no path out of them leaks or closes twice.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvel {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes over fd; a negative one (a failed open) holds nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { static_cast<void>(close()); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      static_cast<void>(close());
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it; this one then holds nothing.
  int release() { return std::exchange(fd_, -1); }
  // Closes now: the errno of close(2), or 0 (also when nothing is held). The descriptor is gone
  // even when close(2) fails; retrying after EINTR could close one that was opened since.
  [[nodiscard]] int close() {
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    return errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace quorvel
