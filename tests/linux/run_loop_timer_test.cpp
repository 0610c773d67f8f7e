// The real run loop's timers on GLib's main loop: a timer with a tolerance fires with a timer on
// time within it, in the same wake-up, and on its own date otherwise; the same table as the
// simulated desktop's.
#include <CoreFoundation/CFRunLoop.h>
#include <TimerCoalescingCases.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(RunLoopTimers, ATimerWithAToleranceFiresWithATimerOnTime) {
  // Timers fire late on a busy machine but never early; two dispatched in one wake-up are
  // microseconds apart, and the table's dates apart are at least 50 ms apart.
  constexpr double kSameWakeUp = 0.002;
  constexpr double kApart = 0.03;
  for (const timer_cases::Case& c : timer_cases::Cases()) {
    SCOPED_TRACE(c.name);
    timer_cases::ScheduledCase timers(c);
    const double start = CFAbsoluteTimeGetCurrent();
    while (timers.lateFires().size() < c.lateFires.size() &&
           CFAbsoluteTimeGetCurrent() - start < c.lateFires.back().at + 5.0) {
      g_main_context_iteration(nullptr, TRUE);
    }
    // A timer on time due at the last fire of the late one may come in the next iteration.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const std::vector<double>& late = timers.lateFires();
    ASSERT_EQ(late.size(), c.lateFires.size());
    for (size_t i = 0; i < late.size(); ++i) {
      EXPECT_GE(late[i], c.lateFires[i].at - 1e-6) << "fire " << i << " came early";
      double nearest = 1e9;
      for (double at : timers.onTimeFires()) nearest = std::min(nearest, std::abs(at - late[i]));
      if (c.lateFires[i].shared) {
        EXPECT_LT(nearest, kSameWakeUp) << "fire " << i << " woke the loop on its own";
      } else {
        EXPECT_GT(nearest, kApart) << "fire " << i << " was moved to the timer on time";
      }
    }
  }
}

}  // namespace
