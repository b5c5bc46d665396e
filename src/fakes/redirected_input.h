// For tests against the real host: the process's standard input replaced by a pipe, a file or a
// terminal while the object lives, and put back at its end.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quorvel {

class RedirectedInput {
 public:
  RedirectedInput() = default;
  ~RedirectedInput() {
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    }
    if (writer_ >= 0) close(writer_);
    if (terminal_ >= 0) close(terminal_);
  }
  RedirectedInput(const RedirectedInput&) = delete;
  RedirectedInput& operator=(const RedirectedInput&) = delete;

  // A pipe holding bytes (no more than a pipe takes at once), closed behind them unless keepOpen:
  // then writer() goes on writing into it.
  void pipe(const std::string& bytes, bool keepOpen = false) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    if (write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write");
    }
    if (keepOpen) {
      writer_ = ends[1];
    } else {
      close(ends[1]);
    }
    replaceBy(ends[0]);
  }
  // The file or directory of this host name, as the shell's "<" opens it.
  void file(const std::string& hostName) { replaceBy(open(hostName.c_str(), O_RDONLY)); }
  // A pseudo-terminal, as when the program is started from an interactive shell.
  void terminal() {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
      throw std::runtime_error("posix_openpt");
    }
    replaceBy(open(ptsname(terminal_), O_RDWR | O_NOCTTY));
  }
  int writer() const { return writer_; }

 private:
  void replaceBy(int fd) {
    if (fd < 0) throw std::runtime_error("open");
    if (saved_ < 0) saved_ = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }

  int saved_ = -1;     // standard input as it was, put back at the end
  int writer_ = -1;    // the pipe's writing end, when kept open
  int terminal_ = -1;  // the terminal's other end
};

}  // namespace quorvel
