// Timers with a tolerance, as every desktop's run loop fires them: two timers of one process, one
// on time and one that may fire late by its tolerance. The simulated desktop and the real run loop
// are both checked against this table.
#pragma once

#include <CoreFoundation/CFRunLoop.h>

#include <vector>

namespace timer_cases {

struct Fire {
  double at;    // seconds after the timers were scheduled
  bool shared;  // in the same wake-up as the timer on time
};

struct Case {
  const char* name;
  double onTimeFirst, onTimeInterval;  // an interval of 0: it fires once
  double lateFirst, lateInterval, tolerance;
  std::vector<Fire> lateFires;  // the first fires of the timer with the tolerance
};

inline const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"shares every tick of a faster timer after its date",
       0.1,
       0.1,
       0.45,
       0.5,
       0.1,
       {{0.5, true}, {1.0, true}, {1.5, true}}},
      {"keeps its own date when nothing fires within its tolerance",
       0.2,
       0.2,
       0.3,
       0.0,
       0.05,
       {{0.3, false}}},
      {"without a tolerance, on its own date",
       0.2,
       0.2,
       0.3,
       0.4,
       0.0,
       {{0.3, false}, {0.7, false}}},
      {"shares the date of a timer that fires once", 0.33, 0.0, 0.3, 0.0, 0.05, {{0.33, true}}},
  };
  return cases;
}

// The two timers of a case on the current run loop, scheduled from now in the default mode, with
// the times each fired at (seconds after they were scheduled). Gone with it.
class ScheduledCase {
 public:
  explicit ScheduledCase(const Case& c) : start_(CFAbsoluteTimeGetCurrent()) {
    onTime_.timer = schedule(onTime_, c.onTimeFirst, c.onTimeInterval);
    late_.timer = schedule(late_, c.lateFirst, c.lateInterval);
    CFRunLoopTimerSetTolerance(late_.timer, c.tolerance);
  }
  ~ScheduledCase() {
    for (Timer* timer : {&onTime_, &late_}) {
      CFRunLoopTimerInvalidate(timer->timer);
      CFRelease(timer->timer);
    }
  }
  ScheduledCase(const ScheduledCase&) = delete;
  ScheduledCase& operator=(const ScheduledCase&) = delete;

  const std::vector<double>& onTimeFires() const { return onTime_.fires; }
  const std::vector<double>& lateFires() const { return late_.fires; }

 private:
  struct Timer {
    CFRunLoopTimerRef timer = nullptr;
    std::vector<double> fires;
    double start = 0;
  };
  static void Record(CFRunLoopTimerRef, void* info) {
    auto* timer = static_cast<Timer*>(info);
    timer->fires.push_back(CFAbsoluteTimeGetCurrent() - timer->start);
  }
  CFRunLoopTimerRef schedule(Timer& timer, double first, double interval) {
    timer.start = start_;
    CFRunLoopTimerContext context{0, &timer};
    CFRunLoopTimerRef made =
        CFRunLoopTimerCreate(nullptr, start_ + first, interval, 0, 0, Record, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), made, kCFRunLoopDefaultMode);
    return made;
  }

  double start_;
  Timer onTime_;
  Timer late_;
};

}  // namespace timer_cases
