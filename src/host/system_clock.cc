#include "host/system_clock.h"

#include <time.h>

#include <algorithm>
#include <ctime>

namespace quorvel {
namespace {

// 91 ticks of the PC timer, 18.2065 a second.
constexpr long long kPauseNanoseconds = 91LL * 1'000'000'000LL * 10'000 / 182'065;

}  // namespace

LocalTime SystemClock::now() {
  timespec realTime{};
  clock_gettime(CLOCK_REALTIME, &realTime);
  if (cachedSecond_ != realTime.tv_sec) {
    // A second that cannot be converted gives zeros, and is not kept.
    cachedLocal_ = std::tm{};
    cachedSecond_.reset();
    if (localtime_r(&realTime.tv_sec, &cachedLocal_) != nullptr) cachedSecond_ = realTime.tv_sec;
  }
  const std::tm& local = cachedLocal_;
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = std::min(local.tm_sec, 59);  // a leap second would carry into the next minute
  time.hundredths = static_cast<int>(realTime.tv_nsec / 10'000'000);
  time.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

void SystemClock::pauseFiveSeconds() {
  output_.flushOutput();
  if (!pauseReallyWaits_) return;
  timespec pause{};
  pause.tv_sec = static_cast<time_t>(kPauseNanoseconds / 1'000'000'000LL);
  pause.tv_nsec = static_cast<long>(kPauseNanoseconds % 1'000'000'000LL);
  // Not resumed after EINTR: the only handlers installed are the break signals, and a break
  // should end the wait.
  nanosleep(&pause, nullptr);
}

}  // namespace quorvel
