// The real run loop's timers on GLib's main loop: a timer with a tolerance fires with a timer on
// time within it, in the same wake-up, and on its own date otherwise; the same table as the
// simulated desktop's.
#include <CoreFoundation/CFRunLoop.h>
#include <TimerCoalescingCases.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, double>> gTimeline;

void RecordFiring(CFRunLoopTimerRef, void* info) {
  gTimeline.emplace_back(static_cast<const char*>(info), CFAbsoluteTimeGetCurrent());
}

TEST(RunLoopTimers, ATimerWithAToleranceFiresWithATimerOnTime) {
  // Timers fire late on a busy machine but never early; two dispatched in one wake-up are
  // microseconds apart, and the table's dates apart are at least 50 ms apart.
  constexpr double kSameWakeUp = 0.002;
  constexpr double kApart = 0.03;
  for (const timer_cases::Case& c : timer_cases::Cases()) {
    SCOPED_TRACE(c.name);
    gTimeline.clear();
    const double start = CFAbsoluteTimeGetCurrent();
    auto schedule = [&](const char* which, double first, double interval) {
      CFRunLoopTimerContext context{0, const_cast<char*>(which)};
      CFRunLoopTimerRef timer =
          CFRunLoopTimerCreate(nullptr, start + first, interval, 0, 0, RecordFiring, &context);
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
      return timer;
    };
    CFRunLoopTimerRef onTime = schedule("on time", c.onTimeFirst, c.onTimeInterval);
    CFRunLoopTimerRef late = schedule("late", c.lateFirst, c.lateInterval);
    CFRunLoopTimerSetTolerance(late, c.tolerance);
    auto lateFired = [] {
      return std::count_if(gTimeline.begin(), gTimeline.end(),
                           [](const auto& fire) { return fire.first == "late"; });
    };
    while (lateFired() < std::ptrdiff_t(c.lateFires.size()) &&
           CFAbsoluteTimeGetCurrent() - start < c.lateFires.back().at + 5.0) {
      g_main_context_iteration(nullptr, TRUE);
    }
    // A timer on time due at the last fire of the late one may come in the next iteration.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::vector<double> lateAt;
    std::vector<double> onTimeAt;
    for (const auto& [which, at] : gTimeline) (which == "late" ? lateAt : onTimeAt).push_back(at);
    ASSERT_EQ(lateAt.size(), c.lateFires.size());
    for (size_t i = 0; i < lateAt.size(); ++i) {
      EXPECT_GE(lateAt[i] - start, c.lateFires[i].at - 1e-6) << "fire " << i << " came early";
      double nearest = 1e9;
      for (double at : onTimeAt) nearest = std::min(nearest, std::abs(at - lateAt[i]));
      if (c.lateFires[i].shared) {
        EXPECT_LT(nearest, kSameWakeUp) << "fire " << i << " woke the loop on its own";
      } else {
        EXPECT_GT(nearest, kApart) << "fire " << i << " was moved to the timer on time";
      }
    }
    CFRunLoopTimerInvalidate(onTime);
    CFRunLoopTimerInvalidate(late);
    CFRelease(onTime);
    CFRelease(late);
  }
}

}  // namespace
