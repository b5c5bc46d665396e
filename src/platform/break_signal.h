// The break request (Ctrl+C and the termination signals). The handler only sets a flag; the
// console looks at it before every piece it writes and unwinds the run from there.
#pragma once

namespace quorvel {

// Thrown when a break was requested; caught once, by the program's run. An exception because
// the run must stop at whatever console write or long wait comes next, however deep.
struct BreakRequested {};

class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  // Throws BreakRequested when a break was requested.
  void throwIfRequested() const {
    if (requested()) throw BreakRequested{};
  }
  // For what must not throw: a console stream whose write a break interrupted stops waiting.
  bool isRequested() const { return requested(); }
  // A signal that never breaks, for whatever runs without one (the default of its users).
  static const BreakSignal& never();

 private:
  virtual bool requested() const = 0;
};

// SIGINT, SIGTERM and SIGHUP set the flag. Interrupted calls are not restarted by the system:
// the platform's calls retry them, after looking at the flag where they may wait for long.
// SIGPIPE and SIGXFSZ are ignored: a closed output stream loses its text, never the run, and a
// file-size limit fails a write instead of ending the run inside it.
void installBreakHandlers();

class ProcessBreakSignal final : public BreakSignal {
 private:
  bool requested() const override;
};

// Ends the process by the break signal that arrived, with its default action, so that the
// parent sees a death by that signal (a shell then stops a loop over many runs). Call it once
// every file is closed and the output finished. Returns when no break signal arrived, or when
// the signal does not end the process after all.
void raiseBreakSignalAgain();

}  // namespace quorvel
