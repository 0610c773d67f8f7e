// The daemon's start-up, its answers to the pane, and its reading of the shared domain.
#include "DaemonFixture.h"

#include <TandrelDaemonController.h>

#include <cmath>
#include <limits>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The context-menu timer's delay for a press made a second from now.
double MenuDelayOfAPressNow(sim::Desktop& desktop) {
  desktop.runFor(1.0);  // well clear of a double click
  // The time is read before the press, so the result is the timer's date less the press time. With
  // a delay of 1.5, a press at t gives a date of t + 1.5, and so 1.5.
  CFAbsoluteTime pressed = desktop.now();
  desktop.press({100, 50});
  // Read while the button is still down and the context-menu timer is pending. The last date is
  // taken as that timer's.
  std::vector<CFAbsoluteTime> dates = desktop.scheduledFireDates();
  // Releasing leaves no button down for the next press a test makes.
  desktop.release({100, 50});
  // -1 when nothing was scheduled, which no expected delay matches.
  return dates.empty() ? -1.0 : dates.back() - pressed;
}

long Count(const std::vector<std::string>& names, const std::string& name) {
  return std::count(names.begin(), names.end(), name);
}

TEST_F(DaemonTest, StartsUpInOrderAndAnswersEveryPingOnce) {
  sim::Process& pane = desktop.spawn("pane");
  int pongs = 0;
  {
    sim::ProcessScope scope(pane);
    // The pane's process listens for pongs. The ping it posts next comes before the daemon runs,
    // so nothing is there to answer it.
    NSDistributedNotificationCenter::defaultCenter()->addObserverWithHandler(
        nullptr, [&](NSNotification*) { ++pongs; }, kTandrelPongNotification, nullptr);
    // Before the daemon's observers are in place: no answer.
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                           nullptr);
  }
  launchDaemon();
  desktop.runFor(0.1);
  EXPECT_EQ(pongs, 0);
  // The early ping is on the record. The daemon's start-up adds only its must-quit post and a
  // single installed handler.
  EXPECT_THAT(desktop.postedNotifications(),
              ElementsAre(kTandrelPingNotification, kTandrelMustQuitNotification));
  EXPECT_EQ(desktop.installedHandlerCount(), 1);

  {
    sim::ProcessScope scope(pane);
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                           nullptr);
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                           nullptr);
  }
  EXPECT_EQ(pongs, 0) << "delivery is asynchronous";
  desktop.runFor(0.1);
  // There is one pong per ping after the launch. The ping from before the launch is not answered
  // late.
  EXPECT_EQ(pongs, 2);
}

TEST_F(DaemonTest, TheDelayIsLoadedBeforeTheMonitorIsInstalled) {
  storeDelay(NSNumber::numberWithFloat(1.5f));
  sPopupDelay = -1.0f;  // what no load gives
  std::vector<std::string> timeline;
  std::optional<float> delayAtInstall;
  // Each trace line is kept in order, and the delay is read at the moment the monitor's install is
  // traced.
  desktop.onTrace = [&](const sim::TraceEntry& entry) {
    timeline.push_back(entry.text);
    if (entry.text == "monitor installed: TNDRMouseDownEventHandler") delayAtInstall = sPopupDelay;
  };
  launchDaemon();
  desktop.onTrace = nullptr;
  EXPECT_EQ(delayAtInstall, 1.5f) << "the first event may come as soon as the monitor is in";
  auto installed =
      std::find(timeline.begin(), timeline.end(), "monitor installed: TNDRMouseDownEventHandler");
  auto mustQuit = std::find(timeline.begin(), timeline.end(),
                            std::string("notification posted: ") + kTandrelMustQuitNotification);
  ASSERT_NE(installed, timeline.end());
  // Iterators compare by position in the timeline. A missing must-quit post is end(), which never
  // comes before the found install, so that case fails too.
  EXPECT_LT(mustQuit, installed);
  // 1.5f is exact as both float and double, so the press's timer must be scheduled exactly 1.5 s
  // out.
  EXPECT_DOUBLE_EQ(MenuDelayOfAPressNow(desktop), double(1.5f));
}

struct StoredDelayCase {
  const char* name;
  friend void PrintTo(const StoredDelayCase& c, std::ostream* os) { *os << c.name; }
  std::optional<PropertyList> stored;
  float expected;  // menu delay with a double-click interval of 30 ticks
};

class StoredDelay : public DaemonTest, public ::testing::WithParamInterface<StoredDelayCase> {};

TEST_P(StoredDelay, IsReadFromTheSharedDomain) {
  // Only NoDomain skips storeDelay. NoKey also has no value but still calls it, with nothing to
  // store.
  if (GetParam().stored || std::string(GetParam().name) != "NoDomain")
    storeDelay(GetParam().stored);
  launchDaemon();
  EXPECT_DOUBLE_EQ(MenuDelayOfAPressNow(desktop), double(GetParam().expected));
}

// Zero, NaN, infinity and an array all give the same 0.6 as no value at all. An integer 2 is taken
// as 2 seconds.
INSTANTIATE_TEST_SUITE_P(
    DaemonController, StoredDelay,
    ::testing::Values(
        StoredDelayCase{"NoDomain", std::nullopt, 0.6f},
        StoredDelayCase{"NoKey", std::nullopt, 0.6f},
        StoredDelayCase{"Zero", NSNumber::numberWithFloat(0.0f), 0.6f},
        StoredDelayCase{"Float", NSNumber::numberWithFloat(0.8f), 0.8f},
        StoredDelayCase{"Integer", NSNumber::numberWithInteger(2), 2.0f},
        StoredDelayCase{"NotANumber",
                        NSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN()), 0.6f},
        StoredDelayCase{"Infinite",
                        NSNumber::numberWithDouble(std::numeric_limits<double>::infinity()), 0.6f},
        StoredDelayCase{"AnArray", NSArray{}, 0.6f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaemonTest, UpdatePreferencesMakesTheNextPressButNotThePendingOneUseTheNewDelay) {
  storeDelay(NSNumber::numberWithFloat(1.0f));
  launchDaemon();
  CFAbsoluteTime pressed = desktop.now();
  desktop.press({100, 50});
  // The new value is stored after the press, while that press's timer is pending.
  storeDelay(NSNumber::numberWithFloat(2.0f));
  {
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(
        kTandrelUpdatePreferencesNotification, nullptr);
  }
  desktop.runFor(0.1);
  EXPECT_EQ(sPopupDelay, 2.0f);
  // The pending timer keeps its date from the old 1.0 s delay, even though sPopupDelay is already
  // 2.0.
  EXPECT_DOUBLE_EQ(desktop.scheduledFireDates().back(), pressed + 1.0);
  desktop.release({100, 50});
  EXPECT_DOUBLE_EQ(MenuDelayOfAPressNow(desktop), 2.0);
}

TEST_F(DaemonTest, AShutdownRequestEndsTheDaemonEvenInTheMiddleOfAHold) {
  launchDaemon();
  desktop.press({100, 50});
  {
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(
        kTandrelShutdownRequestNotification, nullptr);
  }
  // A hundredth of a second is enough for the request to arrive and the daemon to stop.
  desktop.runFor(0.01);
  EXPECT_FALSE(daemon->isRunning());
  EXPECT_EQ(desktop.installedHandlerCount(), 0);
  EXPECT_EQ(TNDRMouseDownEventHandlerRef, nullptr);
  // Nobody answers any more, and no timer of the daemon fires.
  desktop.runFor(5.0);
  // Five seconds is past any delay used here, so a menu timer left from the hold would have posted
  // by now.
  EXPECT_THAT(desktop.postedCalls(), IsEmpty());
  {
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                           nullptr);
  }
  desktop.runFor(0.1);
  EXPECT_EQ(Count(desktop.postedNotifications(), kTandrelPongNotification), 0);
}

struct InstallFailureCase {
  OSStatus status;
  const char* line;
  friend void PrintTo(const InstallFailureCase& c, std::ostream* os) { *os << c.status; }
};

class InstallFailure : public DaemonTest,
                       public ::testing::WithParamInterface<InstallFailureCase> {};

TEST_P(InstallFailure, IsLoggedOnceAndTheDaemonStillAnswersPings) {
  // The forced status makes the monitor's install fail.
  desktop.installStatus = GetParam().status;
  launchDaemon();
  // The status goes through a signed 16-bit code, so 70000 is logged as 70000 - 65536 = 4464. The
  // values -9868 and -50 fit as they are.
  EXPECT_THAT(desktop.logLines(), ElementsAre(GetParam().line));
  EXPECT_EQ(desktop.installedHandlerCount(), 0);
  {
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                           nullptr);
  }
  desktop.runFor(0.1);
  // The notifications are still set up after the failed install: one ping gets one pong.
  EXPECT_EQ(Count(desktop.postedNotifications(), kTandrelPongNotification), 1);
  EXPECT_TRUE(daemon->isRunning());
}

// The status is logged as a signed 16-bit code.
INSTANTIATE_TEST_SUITE_P(
    DaemonController, InstallFailure,
    ::testing::Values(InstallFailureCase{-9868, "Error installin Event Handler: -9868"},
                      InstallFailureCase{-50, "Error installin Event Handler: -50"},
                      InstallFailureCase{70000, "Error installin Event Handler: 4464"}));

TEST_F(DaemonTest, AControllerThatGoesAwayTakesTheMonitorAndItsSubscriptionsWithIt) {
  sim::Process& process = desktop.spawn("daemon");
  {
    sim::ProcessScope scope(process);
    tandrel_test::ResetDaemonProcessImage();
    // The controller is made directly in the spawned process, without launchDaemon, so it is
    // destroyed when this scope ends.
    auto controller = std::make_unique<TandrelDaemonController>();
    controller->applicationDidFinishLaunching(nullptr);
    ASSERT_EQ(desktop.installedHandlerCount(), 1);
  }
  // With the controller gone, its handler is removed and the handler ref is cleared.
  EXPECT_EQ(desktop.installedHandlerCount(), 0);
  EXPECT_EQ(TNDRMouseDownEventHandlerRef, nullptr);
  sim::ProcessScope scope(desktop.testProcess());
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPingNotification,
                                                                         nullptr);
  desktop.runFor(0.1);
  // Its ping observer went with it, so a ping from the test process gets no pong.
  EXPECT_EQ(Count(desktop.postedNotifications(), kTandrelPongNotification), 0);
}

}  // namespace
