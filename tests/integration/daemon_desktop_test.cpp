// The daemon as it ships, Tandrel.app, on a private headless desktop: the emulated user holds the
// mouse over the GTK sample application, and the application's log says which buttons reached it,
// where, with what state, and what its context menu did.
//
// The holds that a scenario describes (a hold on a row or a button, drags, double clicks,
// modifiers, assistive access off, stored and updated delays, pings) are in the scenario corpus,
// tools/replay/scenarios, which runs on this desktop and on the simulated one. What stays here
// needs the sample application's real menus, the daemon's exit status or a second daemon.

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

// The element lookup and what only it needs (libatspi, GObject and libffi) come in at the first
// hold that asks for an element, not at start: a daemon that is never used keeps that memory.
// GIO and what it loads never come in: the daemon speaks to the session bus through libdbus.
TEST_F(DaemonTest, AccessibilityLibrariesAreLoadedAtTheFirstLookupAndGioNever) {
  start();
  const char* const lazy[] = {"libatspi.so", "libgobject-2.0.so", "libffi.so",
                              "libtandrel-accessibility.so"};
  const char* const never[] = {"libgio-2.0.so", "libgmodule-2.0.so", "libmount.so",
                               "libblkid.so",   "libselinux.so",     "libz.so"};
  for (const char* library : lazy) EXPECT_FALSE(mapsLibrary(daemon_->pid(), library)) << library;
  for (const char* library : never) EXPECT_FALSE(mapsLibrary(daemon_->pid(), library)) << library;
  ASSERT_TRUE(pressAt(app_->target("row1")));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  for (const char* library : lazy) EXPECT_TRUE(mapsLibrary(daemon_->pid(), library)) << library;
  for (const char* library : never) EXPECT_FALSE(mapsLibrary(daemon_->pid(), library)) << library;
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
