#include "platform/break_signal.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace quorvel {
namespace {

// The one global of the program: a signal handler can reach nothing else.
volatile std::sig_atomic_t breakFlag = 0;

void onBreak(int) { breakFlag = 1; }

}  // namespace

void installBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  // Not restarted: a wait for a packet's lock or for a FIFO must end when a break comes. Every
  // call of the program retries EINTR itself, and the long waits look at the flag first.
  action.sa_flags = 0;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signalNumber, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit then fails the write (EFBIG) instead of killing the run inside it, so
  // the packet is cut back to its last whole message.
  signal(SIGXFSZ, SIG_IGN);
}

bool ProcessBreakSignal::requested() const { return breakFlag != 0; }

}  // namespace quorvel
