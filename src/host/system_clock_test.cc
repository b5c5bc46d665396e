/*
 * Checks the clock's cached local time against the host's own conversion while real time passes
 * from one second into the next. The test calls the clock in a tight loop, so it takes up to about
 * a second.
 */
#include "host/system_clock.h"

#include <time.h>

#include <gtest/gtest.h>

#include <ctime>

namespace quorvel {
namespace {

bool sameSecond(const LocalTime& time, const timespec& moment) {
  std::tm local{};
  if (localtime_r(&moment.tv_sec, &local) == nullptr) return false;
  return time.year == local.tm_year + 1900 && time.month == local.tm_mon + 1 &&
         time.day == local.tm_mday && time.hour == local.tm_hour && time.minute == local.tm_min &&
         time.second == std::min(local.tm_sec, 59);
}

TEST(SystemClock, EveryAnswerIsTheLocalTimeOfItsOwnSecondAcrossASecondBoundary) {
  // The clock converts each second once: an answer from a second before must never come back.
  SystemClock clock(/*pauseReallyWaits=*/false);
  timespec start{};
  clock_gettime(CLOCK_REALTIME, &start);
  for (;;) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const LocalTime now = clock.now();
    clock_gettime(CLOCK_REALTIME, &after);
    // The clock was read between before and after, so its second must match one of them.
    ASSERT_TRUE(sameSecond(now, before) || sameSecond(now, after));
    if (before.tv_sec != start.tv_sec && after.tv_sec == before.tv_sec) return;  // crossed
    // Fails rather than spinning on if no call falls wholly inside a new second.
    ASSERT_LT(after.tv_sec - start.tv_sec, 3);
  }
}

}  // namespace
}  // namespace quorvel
