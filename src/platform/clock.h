// Local date and time of day, and the five-second pause of the error exits.
#pragma once

namespace quorvel {

struct LocalTime {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;        // 0..99
  int utcOffsetMinutes = 0;  // of the local zone, east of UTC positive
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // 91 ticks of about 18.2 a second. A break request may cut it short.
  virtual void pauseFiveSeconds() = 0;
};

}  // namespace quorvel
