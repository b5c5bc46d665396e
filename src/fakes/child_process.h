// Runs a piece of a test in a child process, for what must never wait (a FIFO, a lock another
// process holds) and for limits that would otherwise hold for the whole test program.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quorvel {

// The status body ends with, or 128 + the signal that ended it, which is SIGALRM for a body
// still waiting after ten seconds.
inline int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(10);
    _exit(body());
  }
  int raw = 0;
  if (waitpid(child, &raw, 0) != child) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace quorvel
