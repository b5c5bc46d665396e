#include "host/process_break_signal.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace quorvel {
namespace {

// The one global of the program: a signal handler can reach nothing else. 0 until a break
// signal arrives, then the number of the first one.
volatile std::sig_atomic_t breakSignalNumber = 0;

void onBreak(int signalNumber) {
  if (breakSignalNumber == 0) breakSignalNumber = signalNumber;
}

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

bool ProcessBreakSignal::requested() const { return breakSignalNumber != 0; }

void raiseBreakSignalAgain() {
  const int signalNumber = breakSignalNumber;
  if (signalNumber == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, signalNumber);
  sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
  raise(signalNumber);
}

}  // namespace quorvel
