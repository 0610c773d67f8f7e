#pragma once

// The daemon's desktop tests' common ground: a private desktop with the sample application, the
// daemon as it ships, and the emulated user on the server's own mouse device.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/daemon.h"
#include "support/desktop.h"
#include "support/sample_app.h"
#include "virtual_user.h"

namespace tandrel::testing {

using namespace std::chrono_literals;
using xuser::VirtualUser;

// With no settings manager the double-click interval is 400 ms; the default hold is 1.2 times it.
constexpr int kDefaultDelayMs = 480;
// Long enough that a contextual click, were one due, has reached the application before the
// user lets go, even on a loaded machine.
constexpr auto kLongHold = 1500ms;

constexpr int kButton1Mask = 0x100;
constexpr int kButton3Mask = 0x400;

inline std::string at(Point p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

struct DesktopOptions {
  bool assistive_access = true;
  // Written to the preference domain before the daemon starts; no file at all when absent.
  std::optional<float> popup_delay;
  // Environment of the daemon over the test's own (see ChildProcess).
  std::vector<std::string> daemon_env;
};

class DaemonTest : public ::testing::Test {
 protected:
  void start(const DesktopOptions& options = {}) {
    ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
    bus_ = std::make_unique<NotificationBus>();
    ASSERT_TRUE(bus_->connected());
    ASSERT_TRUE(setAssistiveAccess(bus_->connection(), options.assistive_access));
    if (options.popup_delay) writePreferences(options.popup_delay);
    app_ = std::make_unique<SampleApp>(SampleApp::Accessibility::on);
    ASSERT_TRUE(app_->ready());
    daemon_ = std::make_unique<Daemon>(options.daemon_env);
    ASSERT_TRUE(daemon_->started());
    ASSERT_TRUE(bus_->pingUntilPong()) << "the daemon never answered:\n" << daemonLog();
    std::string error;
    user_ = VirtualUser::open(displayName(), &error);
    ASSERT_TRUE(user_) << error;
  }

  void TearDown() override {
    // Never leave the emulated mouse's button down when a test fails half-way.
    if (user_) {
      user_->release(1);
      user_->sync();
    }
  }

  std::string daemonLog() {
    if (!daemon_) return "";
    daemon_->drain();
    return daemon_->logText();
  }

  // Presses the primary button at `p` and waits until the application has it.
  std::optional<AppLine> pressAt(Point p) {
    user_->move(p.x, p.y);
    user_->press(1);
    user_->sync();
    return app_->waitFor("press", {{"button", "1"}});
  }

  void release() {
    user_->release(1);
    user_->sync();
  }

  // The contextual click, if the daemon posts one within a generous bound.
  std::optional<AppLine> secondaryPress(std::chrono::milliseconds limit = 5s) {
    return app_->waitFor("press", {{"button", "3"}}, limit);
  }

  // Lets go after a hold that a contextual click could not miss, and waits until the
  // application has the release, so that everything posted during the hold is in its log.
  void holdAndRelease() {
    std::this_thread::sleep_for(kLongHold);
    release();
    ASSERT_TRUE(app_->waitFor("release", {{"button", "1"}}));
  }

  int secondaryPressCount() const {
    int count = 0;
    for (const auto& line : app_->history()) {
      count += line.kind == "press" && line.number("button") == 3;
    }
    return count;
  }

  // After the user lets go, the daemon releases the secondary button it pressed and clicks
  // nothing: a click at the press point would land on whatever lies there once the menu has
  // gone (and undo the item just chosen). The secondary release may never reach the
  // application's widgets (its menu holds the pointer grab then), so the pointer's own state
  // shows it.
  void expectOnlyTheSecondaryReleaseAfterLettingGo() {
    EXPECT_FALSE(app_->waitFor("press", {{"button", "1"}}, 1s))
        << "a primary click after the user's release";
    int x = 0, y = 0;
    unsigned mask = 0;
    user_->query(&x, &y, &mask);
    EXPECT_EQ(mask & (kButton1Mask | kButton3Mask), 0u) << "a button left down: " << mask;
  }

  std::unique_ptr<NotificationBus> bus_;
  std::unique_ptr<SampleApp> app_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<VirtualUser> user_;
};

}  // namespace tandrel::testing
