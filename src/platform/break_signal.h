// The break request (Ctrl+C and the termination signals). The handler only sets a flag; the
// console looks at it before every piece it writes and unwinds the run from there.
#pragma once

namespace quorvel {

class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  virtual bool requested() const = 0;
};

// Thrown by the console when a break was requested; caught once, by the program's run.
// An exception because the run must stop at whatever console write comes next, however deep.
struct BreakRequested {};

// SIGINT, SIGTERM and SIGHUP set the flag. Interrupted calls are not restarted by the system:
// the platform's calls retry them, after looking at the flag where they may wait for long.
// SIGPIPE and SIGXFSZ are ignored: a closed output stream loses its text, never the run, and a
// file-size limit fails a write instead of ending the run inside it.
void installBreakHandlers();

class ProcessBreakSignal final : public BreakSignal {
 public:
  bool requested() const override;
};

}  // namespace quorvel
