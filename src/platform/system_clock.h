// The host's clock. The pause waits only when a person is watching (stderr is a terminal), so
// scripts and tests are not held up.
#pragma once

#include "platform/clock.h"

namespace quorvel {

class SystemClock final : public Clock {
 public:
  explicit SystemClock(bool pauseReallyWaits) : pauseReallyWaits_(pauseReallyWaits) {}
  LocalTime now() override;
  void pauseFiveSeconds() override;

 private:
  bool pauseReallyWaits_;
};

}  // namespace quorvel
