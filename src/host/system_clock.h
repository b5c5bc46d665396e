// The host's clock. The pause waits only when a person is watching (stderr is a terminal), so
// scripts and tests are not held up.
#pragma once

#include <ctime>
#include <optional>

#include "platform/clock.h"
#include "platform/pending_output.h"

namespace quorvel {

class SystemClock final : public Clock {
 public:
  // The console output held back is written before the pause; output must outlive the clock.
  explicit SystemClock(bool pauseReallyWaits, PendingOutput& output = PendingOutput::none())
      : pauseReallyWaits_(pauseReallyWaits), output_(output) {}
  LocalTime now() override;
  void pauseFiveSeconds() override;

 private:
  bool pauseReallyWaits_;
  PendingOutput& output_;
  // The local time of the last second asked for: a run posts many messages a second, and the
  // conversion costs more than the rest of a header.
  std::optional<std::time_t> cachedSecond_;  // none until a second was converted
  std::tm cachedLocal_{};
};

}  // namespace quorvel
