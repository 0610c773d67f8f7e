// The simulated desktop keeps the promises the system relies on from a real one: posting only
// changes of button state, asynchronous notifications, timers in run-loop modes, and a count of
// every reference so that a leak or an extra release shows.
#include <CoreGraphics/CGEvent.h>
#include <Foundation/NSNotification.h>
#include <SimDesktop.h>
#include <TimerCoalescingCases.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Counts CountFiring calls for every test in this file, so each test that reads it sets it to 0
// first.
int gFired = 0;
void CountFiring(CFRunLoopTimerRef, void*) {
  ++gFired;
}

// With an interval of 0 the timer fires once; otherwise it repeats every interval seconds. The run
// loop gets its own hold, and the creator's reference comes back to the caller, who must CFRelease
// it.
CFRunLoopTimerRef ScheduleIn(double seconds, CFRunLoopMode mode, double interval = 0.0) {
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + seconds,
                                                 interval, 0, 0, CountFiring, nullptr);
  CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, mode);
  return timer;
}

TEST(SimDesktopTest, PostingPressesOnlyTheButtonsWhoseStateChanges) {
  sim::Desktop desktop;
  desktop.press({10, 10});
  // The argument list names two buttons, the first down and the second up. The first is already
  // down from press, so no record is added.
  CGPostMouseEvent({10, 10}, false, 2, true, false);  // already so: nothing happens
  desktop.runFor(0.1);
  EXPECT_EQ(desktop.monitorRecords().size(), 1u);
  // This call puts the second button down, but its record only appears after the desktop runs.
  CGPostMouseEvent({10, 10}, false, 2, true, true);
  EXPECT_EQ(desktop.monitorRecords().size(), 1u) << "posted events come back later";
  desktop.runFor(0.1);
  ASSERT_EQ(desktop.monitorRecords().size(), 2u);
  EXPECT_EQ(desktop.monitorRecords()[1].event.button, kEventMouseButtonSecondary);
  EXPECT_TRUE(desktop.monitorRecords()[1].event.posted);
  // The monitor records only state changes, yet both calls to CGPostMouseEvent are listed,
  // including the one that changed nothing.
  EXPECT_EQ(desktop.postedCalls().size(), 2u);
}

TEST(SimDesktopTest, TimersFireOnlyInTheirModes) {
  sim::Desktop desktop;
  gFired = 0;
  CFRunLoopTimerRef common = ScheduleIn(1.0, kCFRunLoopCommonModes);
  CFRunLoopTimerRef plain = ScheduleIn(1.0, kCFRunLoopDefaultMode);
  // In the tracking mode only the common-modes timer may fire, so the default-mode timer stays
  // due.
  desktop.testProcess().setRunLoopMode(NSEventTrackingRunLoopMode);
  desktop.runFor(2.0);
  EXPECT_EQ(gFired, 1);
  desktop.testProcess().setRunLoopMode(kCFRunLoopDefaultMode);
  // Running for no time is enough to fire a timer that is already overdue.
  desktop.runFor(0.0);
  EXPECT_EQ(gFired, 2) << "the default-mode timer fires late, once the mode allows it";
  CFRelease(common);
  CFRelease(plain);
  // The count reaches 0 only after both creators' references are released.
  EXPECT_EQ(desktop.liveObjectCount(), 0);
}

TEST(SimDesktopTest, RepeatingTimersKeepTheirGridAndStopWhenInvalidated) {
  sim::Desktop desktop;
  gFired = 0;
  // The first fire is at 0.5 and the timer repeats every 0.5 s, so a 2.2 s run fires at 0.5, 1.0,
  // 1.5 and 2.0: four times.
  CFRunLoopTimerRef timer = ScheduleIn(0.5, kCFRunLoopDefaultMode, 0.5);
  desktop.runFor(2.2);
  EXPECT_EQ(gFired, 4);
  // 1002.5 is the creation time plus 2.5, so this clock started at 1000. The next date stays on
  // the 0.5 grid instead of drifting from when the timer last ran.
  EXPECT_DOUBLE_EQ(CFRunLoopTimerGetNextFireDate(timer), 1002.5);
  CFRunLoopTimerInvalidate(timer);
  desktop.runFor(2.0);
  EXPECT_EQ(gFired, 4);
  CFRelease(timer);
  EXPECT_EQ(desktop.liveObjectCount(), 0);
}

TEST(SimDesktopTest, ATimerWithAToleranceFiresWithATimerOnTime) {
  // Each shared case schedules late timers with a tolerance and on-time timers. Every late fire
  // must come at its listed time, and it must coincide with an on-time fire exactly when the case
  // marks it shared.
  for (const timer_cases::Case& c : timer_cases::Cases()) {
    SCOPED_TRACE(c.name);
    sim::Desktop desktop;
    {
      timer_cases::ScheduledCase timers(c);
      // Running 0.01 past the last listed late fire lets every expected fire happen.
      desktop.runFor(c.lateFires.back().at + 0.01);
      const std::vector<double>& late = timers.lateFires();
      const std::vector<double>& onTime = timers.onTimeFires();
      ASSERT_EQ(late.size(), c.lateFires.size());
      for (size_t i = 0; i < late.size(); ++i) {
        EXPECT_NEAR(late[i], c.lateFires[i].at, 1e-9) << "fire " << i;
        const bool shared = std::any_of(onTime.begin(), onTime.end(),
                                        [&](double at) { return std::abs(at - late[i]) < 1e-9; });
        EXPECT_EQ(shared, c.lateFires[i].shared) << "fire " << i;
      }
    }
    // This is checked after the inner scope ends, so whatever the ScheduledCase held has been
    // destroyed by then.
    EXPECT_EQ(desktop.liveObjectCount(), 0);
  }
}

TEST(SimDesktopTest, ReferenceCountingShowsLeaksAndExtraReleases) {
  sim::Desktop desktop;
  CFRunLoopTimerRef timer = ScheduleIn(1.0, kCFRunLoopDefaultMode);
  EXPECT_EQ(desktop.liveObjectCount(), 1);
  desktop.runFor(2.0);
  // A one-shot timer that has fired still counts until its creator releases it.
  EXPECT_EQ(desktop.liveObjectCount(), 1) << "the creator's reference is still owed";
  CFRelease(timer);
  EXPECT_EQ(desktop.liveObjectCount(), 0);
  EXPECT_TRUE(desktop.releaseFaults().empty());
  // The second release of the same timer is recorded as a fault instead of changing the count.
  CFRelease(timer);
  EXPECT_EQ(desktop.releaseFaults().size(), 1u);
  // Releasing a constant string records no fault.
  CFRelease(CFSTR("constant"));  // constants ignore it
  EXPECT_EQ(desktop.releaseFaults().size(), 1u);
}

TEST(SimDesktopTest, DistributedNotificationsReachEveryObservingProcessLater) {
  sim::Desktop desktop;
  sim::Process& other = desktop.spawn("other");
  std::vector<std::string> received;
  for (sim::Process* p : {&desktop.testProcess(), &other}) {
    // Each observer is added while its own process is in scope, so it belongs to that process.
    sim::ProcessScope scope(*p);
    NSDistributedNotificationCenter::defaultCenter()->addObserverWithHandler(
        nullptr,
        [&received, p](NSNotification* n) { received.push_back(p->name() + " " + n->name); },
        "hello", nullptr);
  }
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName("hello", nullptr);
  // No process observes "nobody", so posting it delivers nothing.
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName("nobody", nullptr);
  // Delivery is asynchronous: nothing arrives until the desktop runs.
  EXPECT_TRUE(received.empty());
  desktop.runFor(0.0);
  // Each observing process gets "hello" once, the test process first.
  EXPECT_THAT(received, ::testing::ElementsAre("test hello", "other hello"));
}

}  // namespace
