// How an append's outcome is told, and what it means for the run: one row per outcome, so the
// exit status and whether the run goes on are decided in one place.
#pragma once

#include <set>
#include <string>

#include "driver/report.h"
#include "packet/packet_writer.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace quorvel {

struct AppendVerdict {
  enum class Then {
    goOn,       // the next part or recipient
    stopRun,    // nothing more can be written: the run ends with 74 (or the 65 before it)
    errorExit,  // the output-file error exit was taken: the run ends with 73
  };
  Then then = Then::goOn;
  int status = 0;  // the exit status the outcome records; 0: none
};

class AppendReport {
 public:
  // keepsArchives: the store refuses an archive as a whole, so it is told once.
  AppendReport(RunReport& report, Console& err, Clock& clock, bool keepsArchives)
      : report_(report), err_(err), clock_(clock), keepsArchives_(keepsArchives) {}

  // Tells the outcome: the warnings of what a posted message completed or dropped, or the failure.
  AppendVerdict tell(const AppendOutcome& outcome);

 private:
  RunReport& report_;
  Console& err_;
  Clock& clock_;
  bool keepsArchives_;
  std::set<std::string> refusedArchives_;  // told once each
};

}  // namespace quorvel
