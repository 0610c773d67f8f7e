// The daemon as it ships, Tandrel.app, on a private headless desktop: the emulated user holds the
// mouse over the GTK sample application, and the application's log says which buttons reached it,
// where, with what state, and what its context menu did.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "daemon_test_fixture.h"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;
using xuser::VirtualUser;

TEST_F(DaemonTest, HoldOnRowOpensItsMenuWhilePrimaryIsHeld) {
  start();
  const Point row = app_->target("row1");
  auto primary = pressAt(row);
  ASSERT_TRUE(primary);
  auto secondary = secondaryPress();
  ASSERT_TRUE(secondary) << daemonLog();
  EXPECT_EQ(secondary->fields.at("widget"), "row");
  EXPECT_EQ(secondary->fields.at("root"), at(row));
  // Button 1 still down (Button1Mask) when the secondary press arrives.
  EXPECT_EQ(secondary->number("state") & kButton1Mask, kButton1Mask);
  EXPECT_GE(secondary->number("time") - primary->number("time"), kDefaultDelayMs);
  ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
  EXPECT_EQ(secondaryPressCount(), 1);
}

// Whether the process has a library whose file name starts with `name` mapped.
bool mapsLibrary(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
  }
  return false;
}

// The element lookup and what it needs (libatspi, libdbus and theirs) come in at the first hold
// that asks for an element, not at start: a daemon that is never used keeps about 1.1 MB less.
TEST_F(DaemonTest, AccessibilityLibrariesAreLoadedAtTheFirstLookupNotAtStart) {
  start();
  const char* const lazy[] = {"libatspi.so", "libdbus-1.so", "libtandrel-accessibility.so"};
  for (const char* library : lazy) EXPECT_FALSE(mapsLibrary(daemon_->pid(), library)) << library;
  ASSERT_TRUE(pressAt(app_->target("row1")));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  for (const char* library : lazy) EXPECT_TRUE(mapsLibrary(daemon_->pid(), library)) << library;
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
}

TEST_F(DaemonTest, DraggingOntoMenuItemAndLettingGoActivatesIt) {
  start();
  const Point row = app_->target("row1");
  ASSERT_TRUE(pressAt(row));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  ASSERT_TRUE(app_->waitFor("menu-opened"));
  // GTK places the menu's corner one pixel right of and below the pointer, and ignores a release
  // that comes within half a second of the popup: move right and down, in steps as a hand does,
  // onto the second item, and stay a moment.
  for (int step = 0; step < 3; ++step) {
    std::this_thread::sleep_for(100ms);
    user_->moveBy(8, 14);
    user_->sync();
  }
  std::this_thread::sleep_for(400ms);
  release();
  auto activated = app_->waitFor("menu-item-activated");
  ASSERT_TRUE(activated) << "the menu closed without activating an item";
  EXPECT_EQ(activated->fields.at("name"), "Rename");
  expectOnlyTheSecondaryReleaseAfterLettingGo();
}

TEST_F(DaemonTest, ReleaseAfterALongDragStillGetsTheReleaseSequence) {
  start();
  const Point row = app_->target("row1");
  ASSERT_TRUE(pressAt(row));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
  // Hundreds of motion events, far from the press point and most of the way back.
  for (int step = 0; step < 300; ++step) user_->moveBy(step < 150 ? 1 : -1, step < 150 ? 1 : 0);
  user_->sync();
  std::this_thread::sleep_for(200ms);
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
  EXPECT_EQ(secondaryPressCount(), 1);
}

TEST_F(DaemonTest, DragOfFourPixelsStillOpensTheMenuAtThePressPoint) {
  start();
  const Point row = app_->target("row1");
  ASSERT_TRUE(pressAt(row));
  user_->moveBy(4, 0);
  user_->sync();
  auto secondary = secondaryPress();
  ASSERT_TRUE(secondary) << daemonLog();
  EXPECT_EQ(secondary->fields.at("root"), at(row));
  ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
}

// Holds that must not give a contextual click: the daemon posts nothing at all.
struct QuietCase {
  const char* name;
  const char* target;
  void (*gesture)(VirtualUser& user, SampleApp& app, Point p);
};

void PrintTo(const QuietCase& c, std::ostream* out) {
  *out << c.name;
}

void pressAndHold(VirtualUser& user, SampleApp& app, Point p) {
  user.move(p.x, p.y);
  user.press(1);
  user.sync();
  ASSERT_TRUE(app.waitFor("press", {{"button", "1"}}));
}

const QuietCase kQuietCases[] = {
    {"HoldOnPushButton", "button", pressAndHold},
    {"DragOfFivePixels", "row1",
     [](VirtualUser& user, SampleApp& app, Point p) {
       pressAndHold(user, app, p);
       user.moveBy(5, 0);
       user.sync();
     }},
    // Motion is recorded only while a button is held: a drag right after the press, before
    // the daemon has asked for motion, must still count.
    {"FastDragOfFivePixelsRightAfterThePress", "row1",
     [](VirtualUser& user, SampleApp& app, Point p) {
       user.move(p.x, p.y);
       user.press(1);
       user.moveBy(5, 0);
       user.sync();
       ASSERT_TRUE(app.waitFor("press", {{"button", "1"}}));
     }},
    {"SecondPressOfDoubleClick", "row1",
     [](VirtualUser& user, SampleApp& app, Point p) {
       pressAndHold(user, app, p);
       user.release(1);
       user.sync();
       ASSERT_TRUE(app.waitFor("release", {{"button", "1"}}));
       user.press(1);
       user.sync();
       ASSERT_TRUE(app.waitFor("press", {{"button", "1"}}));
     }},
    {"PressWithShift", "row1",
     [](VirtualUser& user, SampleApp& app, Point p) {
       ASSERT_TRUE(user.keyDown("Shift_L"));
       pressAndHold(user, app, p);
     }},
};

class QuietHoldTest : public DaemonTest, public ::testing::WithParamInterface<QuietCase> {
 protected:
  void TearDown() override {
    if (user_) user_->keyUp("Shift_L");
    DaemonTest::TearDown();
  }
};

TEST_P(QuietHoldTest, PostsNothing) {
  start();
  const QuietCase& c = GetParam();
  c.gesture(*user_, *app_, app_->target(c.target));
  if (HasFatalFailure()) return;
  holdAndRelease();
  EXPECT_EQ(secondaryPressCount(), 0) << daemonLog();
  // Nor the release sequence: the last thing the application saw is the user's own release.
  EXPECT_EQ(app_->history().back().kind, "release");
}

INSTANTIATE_TEST_SUITE_P(Desktop, QuietHoldTest, ::testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaemonTest, AssistiveAccessSwitchedOffPostsNothing) {
  start({.assistive_access = false, .popup_delay = std::nullopt, .daemon_env = {}});
  ASSERT_TRUE(pressAt(app_->target("row1")));
  holdAndRelease();
  EXPECT_EQ(secondaryPressCount(), 0) << daemonLog();
}

// The delay read from the preference domain at launch, checked on the application's own event
// times (X server milliseconds): never earlier than the delay, and clearly apart from the default.
struct DelayCase {
  const char* name;
  float stored;
  int effective_ms;
};

const DelayCase kDelayCases[] = {
    {"RaisedToATenth", 0.05f, 100},
    {"Short", 0.25f, 250},
    {"Long", 1.0f, 1000},
};

void PrintTo(const DelayCase& c, std::ostream* out) {
  *out << c.name << " (" << c.stored << " s)";
}

class StoredDelayTest : public DaemonTest, public ::testing::WithParamInterface<DelayCase> {};

// Scheduling slack allowed on top of the delay; much larger than the measured p99 of a few ms,
// still small enough to tell each case from the default delay.
constexpr int kSlackMs = 300;

TEST_P(StoredDelayTest, SecondaryPressComesAfterTheStoredDelay) {
  const DelayCase& c = GetParam();
  start({.assistive_access = true, .popup_delay = c.stored, .daemon_env = {}});
  auto primary = pressAt(app_->target("row1"));
  ASSERT_TRUE(primary);
  auto secondary = secondaryPress();
  ASSERT_TRUE(secondary) << daemonLog();
  const int elapsed = secondary->number("time") - primary->number("time");
  EXPECT_GE(elapsed, c.effective_ms);
  EXPECT_LT(elapsed, c.effective_ms + kSlackMs);
  release();
}

INSTANTIATE_TEST_SUITE_P(Desktop, StoredDelayTest, ::testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaemonTest, UpdatePreferencesMakesTheNextHoldUseTheNewDelay) {
  start({.assistive_access = true, .popup_delay = 1.5f, .daemon_env = {}});
  writePreferences(0.2f);
  bus_->post("com.corvantix.tandrel.UpdatePreferences");
  ASSERT_TRUE(bus_->pingUntilPong());
  auto primary = pressAt(app_->target("row1"));
  ASSERT_TRUE(primary);
  auto secondary = secondaryPress();
  ASSERT_TRUE(secondary) << daemonLog();
  const int elapsed = secondary->number("time") - primary->number("time");
  EXPECT_GE(elapsed, 200);
  EXPECT_LT(elapsed, 200 + kSlackMs);
  release();
}

TEST_F(DaemonTest, PingIsAnsweredWithPong) {
  start();
  bus_->post("com.corvantix.tandrel.Ping");
  EXPECT_TRUE(bus_->waitFor("com.corvantix.tandrel.Pong", 5s));
}

TEST_F(DaemonTest, ShutdownRequestEndsTheProcess) {
  start();
  bus_->post("com.corvantix.tandrel.ShutdownRequest");
  auto status = daemon_->waitForExit(10s);
  ASSERT_TRUE(status) << "still running after the shutdown request";
  EXPECT_EQ(*status, 0) << daemon_->logText();
}

TEST_F(DaemonTest, SecondInstanceExitsAtOnceAndTheFirstPostsAlone) {
  start();
  Daemon second;
  auto status = second.waitForExit(10s);
  ASSERT_TRUE(status) << "a second daemon kept running";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(second.logText().find("already runs"), std::string::npos) << second.logText();

  const Point row = app_->target("row1");
  ASSERT_TRUE(pressAt(row));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  // Let go once the menu is up: a release before it opens races the menu's grab, which can then
  // swallow the click of the release sequence.
  ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
  EXPECT_EQ(secondaryPressCount(), 1);
}

}  // namespace
}  // namespace tandrel::testing
