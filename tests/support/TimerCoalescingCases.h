// Timers with a tolerance, as every desktop's run loop fires them: two timers of one process, one
// on time and one that may fire late by its tolerance. The simulated desktop and the real run loop
// are both checked against this table.
#pragma once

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

}  // namespace timer_cases
