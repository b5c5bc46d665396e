// A clock for tests: a time that the test sets, and a count of pauses instead of waiting.
#pragma once

#include "platform/clock.h"

namespace quorvel {

class FakeClock final : public Clock {
 public:
  LocalTime now() override { return time; }
  void pauseFiveSeconds() override { ++pauses; }

  LocalTime time{2026, 12, 22, 10, 14, 59, 50};
  int pauses = 0;
};

}  // namespace quorvel
