// Why a failure happened, in words: the host's reason (the failure's cause) when it gave one,
// else the words for the error number, which may stand for several reasons at once. Every line
// that says why a file failed takes its reason from here.
#pragma once

#include <string>

#include "text/status.h"

namespace quorvel {

// The lines that tell a reason; a failure without a cause reads in each as it always has.
enum class FailureLine {
  file,      // "NAME: reason", after the line that says what failed
  archive,   // "Write error N in NAME.REP: reason; the archive is as it was, ..."
  fullDisk,  // "Write error 61 in NAME: reason; the message was not posted, ..."
  runStops,  // "...; reason, the run stops here", after a cut-back or close that failed
};

std::string failureReason(Status failure, FailureLine line);

}  // namespace quorvel
