// The break signals of the process: the handlers that set the one flag, and the signal raised
// again once the run has unwound.
#pragma once

#include "platform/break_signal.h"

namespace quorvel {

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
