// The monitor on a real X server, driven by the emulated user's mouse.

#include "tandrel/desktop/x_record_monitor.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/desktop.h"
#include "tandrel/desktop/x_test_poster.h"
#include "virtual_user.h"

namespace tandrel::desktop {
namespace {

using testing::displayName;
using testing::MainContext;
using testing::pumpUntil;
using xuser::VirtualUser;

struct Seen {
  MouseEvent event;
  std::uint32_t buttons_down;  // the monitor's button state as the event was delivered
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
    std::string error;
    user_ = VirtualUser::open(displayName(), &error);
    ASSERT_TRUE(user_) << error;
    user_->move(20, 20);
    user_->sync();
    startMonitor(XRecordMonitor::Options{});
  }

  void startMonitor(XRecordMonitor::Options options) {
    options.context = context_.get();
    auto created = XRecordMonitor::create(options, [this](const MouseEvent& event) {
      seen_.push_back({event, monitor_->buttonsDown()});
    });
    ASSERT_TRUE(created) << created.error().message;
    monitor_ = std::move(*created);
  }

  // Waits until the monitor has delivered `count` events in all.
  bool waitForEvents(std::size_t count) {
    user_->sync();
    return pumpUntil(context_.get(), [&] { return seen_.size() >= count; });
  }

  void press(unsigned button) {
    user_->press(button);
    ++presses_;
  }

  // Presses and lets the monitor see every press so far before anything else happens, as a hand
  // that rests a moment on the button does.
  void pressSeen(unsigned button) {
    press(button);
    user_->sync();
    ASSERT_TRUE(pumpUntil(context_.get(), [&] {
      return std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) {
               return s.event.kind == MouseEventKind::press;
             }) >= presses_;
    }));
  }

  // Lets the monitor take in what is on its way, including motion the server recorded before it
  // took in that the last button had gone up.
  void settle() {
    user_->sync();
    for (int i = 0; i < 20; ++i) {
      g_main_context_iteration(context_.get(), FALSE);
      g_usleep(5000);
    }
  }

  // Whether the monitor's source has anything to do: a reply in its socket or an event waiting.
  bool monitorWakes() {
    user_->sync();
    bool woke = false;
    for (int i = 0; i < 20; ++i) {
      woke |= g_main_context_iteration(context_.get(), FALSE) != 0;
      g_usleep(5000);
    }
    return woke;
  }

  MainContext context_;
  std::unique_ptr<VirtualUser> user_;
  std::unique_ptr<XRecordMonitor> monitor_;
  std::vector<Seen> seen_;
  long presses_ = 0;  // made through press() and pressSeen()
};

TEST_F(MonitorTest, SeesPressDragAndReleaseWithExactRootCoordinates) {
  user_->move(200, 300);
  pressSeen(1);
  user_->moveBy(5, 0);
  user_->moveBy(5, 0);
  user_->moveBy(0, -7);
  user_->release(1);
  ASSERT_TRUE(waitForEvents(5));

  struct Expected {
    MouseEventKind kind;
    float x, y;
    unsigned state_buttons;  // button masks of the event's state: before the event
    std::uint32_t buttons_down;
  };
  const Expected expected[] = {
      {MouseEventKind::press, 200, 300, 0, 0b1},     {MouseEventKind::drag, 205, 300, 0x100, 0b1},
      {MouseEventKind::drag, 210, 300, 0x100, 0b1},  {MouseEventKind::drag, 210, 293, 0x100, 0b1},
      {MouseEventKind::release, 210, 293, 0x100, 0},
  };
  ASSERT_EQ(seen_.size(), std::size(expected));
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    const MouseEvent& e = seen_[i].event;
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.x, expected[i].x);
    EXPECT_EQ(e.y, expected[i].y);
    EXPECT_EQ(e.button, kPrimaryButton);
    EXPECT_EQ(e.click_count, 1);
    EXPECT_EQ(e.modifiers, 0u);
    EXPECT_EQ(e.x_state & 0x1f00, expected[i].state_buttons);
    EXPECT_EQ(seen_[i].buttons_down, expected[i].buttons_down);
    if (i > 0) {
      EXPECT_GE(e.time, seen_[i - 1].event.time);
    }
  }
  EXPECT_FALSE(monitor_->isButtonDown(1));
}

TEST_F(MonitorTest, PassesOverTheCountedPressesAndReleasesOfOneButtonOnly) {
  user_->move(300, 300);
  pressSeen(1);
  auto poster = XTestPoster::create(displayName());
  ASSERT_TRUE(poster) << poster.error().message;
  ASSERT_EQ((*poster)->clickSecondaryTwice(300, 300, false).changes.size(), 4u);
  monitor_->passOver(kSecondaryButton, 4);
  // The user's own events around and after them go on, a secondary click of the user's too.
  user_->moveBy(2, 0);
  user_->release(1);
  press(3);
  user_->release(3);
  ASSERT_TRUE(waitForEvents(5));
  settle();

  const std::pair<MouseEventKind, unsigned> expected[] = {
      {MouseEventKind::press, 1}, {MouseEventKind::drag, 1},    {MouseEventKind::release, 1},
      {MouseEventKind::press, 3}, {MouseEventKind::release, 3},
  };
  ASSERT_EQ(seen_.size(), std::size(expected));
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(seen_[i].event.kind, expected[i].first);
    EXPECT_EQ(seen_[i].event.button, expected[i].second);
  }
  EXPECT_EQ(monitor_->buttonsDown(), 0u);
}

TEST_F(MonitorTest, TracksEveryHeldButtonAndDragsWithThePrimaryFirst) {
  user_->move(400, 400);
  pressSeen(3);
  user_->moveBy(1, 0);
  user_->press(1);
  user_->moveBy(1, 0);
  user_->release(3);
  user_->release(1);
  ASSERT_TRUE(waitForEvents(6));
  ASSERT_EQ(seen_.size(), 6u);
  EXPECT_EQ(seen_[1].event.kind, MouseEventKind::drag);
  EXPECT_EQ(seen_[1].event.button, kSecondaryButton);
  EXPECT_EQ(seen_[2].buttons_down, 0b101u);
  EXPECT_EQ(seen_[3].event.kind, MouseEventKind::drag);
  EXPECT_EQ(seen_[3].event.button, kPrimaryButton);
  EXPECT_EQ(seen_[4].event.button, kSecondaryButton);
  EXPECT_EQ(seen_[4].buttons_down, 0b001u);
  EXPECT_EQ(seen_[5].buttons_down, 0u);
}

// Motion is recorded only from the moment the monitor has read the first press. What the pointer
// did before that moment is reported as one drag to where it then is, between the press and
// everything after; the press itself keeps its exact point.
TEST_F(MonitorTest, DragBeforeThePressIsReadArrivesAsOneDragToWhereThePointerIs) {
  user_->move(200, 300);
  user_->press(1);
  user_->moveBy(3, 0);
  user_->moveBy(2, -1);
  ASSERT_TRUE(waitForEvents(2));
  user_->moveBy(1, 0);
  user_->release(1);
  ASSERT_TRUE(waitForEvents(4));
  ASSERT_EQ(seen_.size(), 4u);
  const MouseEventKind kinds[] = {MouseEventKind::press, MouseEventKind::drag, MouseEventKind::drag,
                                  MouseEventKind::release};
  const float xs[] = {200, 205, 206, 206};
  const float ys[] = {300, 299, 299, 299};
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(seen_[i].event.kind, kinds[i]);
    EXPECT_EQ(seen_[i].event.x, xs[i]);
    EXPECT_EQ(seen_[i].event.y, ys[i]);
    EXPECT_EQ(seen_[i].event.button, kPrimaryButton);
  }
  EXPECT_EQ(seen_[1].buttons_down, 0b1u);
  EXPECT_EQ(seen_[1].event.x_state & 0x1f00, 0x100u);
  EXPECT_EQ(seen_[1].event.time, seen_[0].event.time);
}

// A whole click made before the monitor reads its press: the drag is no one's business once the
// button is up, and the release still comes, where it happened.
TEST_F(MonitorTest, ClickFinishedBeforeThePressIsReadReportsNoDrag) {
  user_->move(200, 300);
  user_->press(1);
  user_->moveBy(7, 0);
  user_->release(1);
  ASSERT_TRUE(waitForEvents(2));
  settle();
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].event.kind, MouseEventKind::press);
  EXPECT_EQ(seen_[0].event.x, 200);
  EXPECT_EQ(seen_[1].event.kind, MouseEventKind::release);
  EXPECT_EQ(seen_[1].event.x, 207);
  EXPECT_EQ(seen_[1].buttons_down, 0u);
}

// The pointer moving with no button down never reaches the monitor's process, before the first
// press, after a click, and after a hold with a drag and a second button.
TEST_F(MonitorTest, MotionWithNoButtonDownNeverWakesTheMonitor) {
  const auto hover = [this] {
    for (int i = 0; i < 100; ++i) user_->moveBy(i % 2 ? -3 : 3, 1);
  };
  user_->move(300, 300);
  hover();
  EXPECT_FALSE(monitorWakes()) << "before any press";

  pressSeen(1);
  user_->release(1);
  ASSERT_TRUE(waitForEvents(2));
  settle();
  hover();
  EXPECT_FALSE(monitorWakes()) << "after a click";

  pressSeen(1);
  user_->moveBy(2, 2);
  pressSeen(3);
  user_->release(1);
  user_->moveBy(2, 2);
  user_->release(3);
  ASSERT_TRUE(waitForEvents(8));
  settle();
  hover();
  EXPECT_FALSE(monitorWakes()) << "after a hold with a second button";
  ASSERT_EQ(seen_.size(), 8u);
  EXPECT_EQ(seen_[3].event.kind, MouseEventKind::drag);
  EXPECT_EQ(seen_[6].event.kind, MouseEventKind::drag);
  EXPECT_EQ(seen_[6].event.button, kSecondaryButton);
}

// While a button is held, drags are read in batches rather than one wake-up each; but nothing
// else of the process runs ahead of them: a source of the run loop's priority that is due while
// drags wait in the socket (the hold's timer) finds them already handed on.
TEST_F(MonitorTest, DragsWaitingInTheSocketAreHandedOnBeforeAnythingElseRuns) {
  user_->move(400, 200);
  pressSeen(1);
  user_->moveBy(1, 0);
  ASSERT_TRUE(waitForEvents(2));
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE("drag " + std::to_string(i + 1));
    user_->moveBy(1, 0);
    user_->sync();  // the drag is in the monitor's socket now
    struct Turn {
      std::size_t seen_then = 0;
      const std::vector<Seen>* seen = nullptr;
      bool ran = false;
    } turn;
    turn.seen = &seen_;
    GSource* timer = g_idle_source_new();
    g_source_set_priority(timer, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          auto* t = static_cast<Turn*>(data);
          t->seen_then = t->seen->size();
          t->ran = true;
          return G_SOURCE_REMOVE;
        },
        &turn, nullptr);
    g_source_attach(timer, context_.get());
    g_source_unref(timer);
    ASSERT_TRUE(pumpUntil(context_.get(), [&] { return turn.ran; }));
    EXPECT_EQ(turn.seen_then, 2u + static_cast<std::size_t>(i));
  }
  user_->release(1);
  ASSERT_TRUE(waitForEvents(13));
  EXPECT_EQ(seen_.back().event.kind, MouseEventKind::release);
  EXPECT_EQ(seen_.back().event.x, 411);
}

// Quick clicks and drags with and without pauses: every press and release arrives once, in order,
// at its exact point, and every drag lies between a press and the last release.
TEST_F(MonitorTest, QuickHoldsLoseNoPressOrReleaseAndKeepTheirOrder) {
  struct Step {
    int dx_held;   // pixels moved while the button is down
    bool pause;    // the monitor reads the press before the move
    int dx_after;  // pixels moved after the release
  };
  const Step steps[] = {{0, false, 3}, {6, false, 0}, {6, true, 2},  {1, false, 0},
                        {0, true, 4},  {9, true, 0},  {2, false, 2}, {5, false, 1}};
  user_->move(100, 500);
  int x = 100;
  std::vector<int> press_xs, release_xs;
  for (const Step& step : steps) {
    press_xs.push_back(x);
    if (step.pause) {
      pressSeen(1);
    } else {
      press(1);
    }
    for (int i = 0; i < step.dx_held; ++i) user_->moveBy(1, 0);
    x += step.dx_held;
    release_xs.push_back(x);
    user_->release(1);
    for (int i = 0; i < step.dx_after; ++i) user_->moveBy(1, 0);
    x += step.dx_after;
  }
  user_->press(2);  // the end marker
  ASSERT_TRUE(pumpUntil(context_.get(), [&] {
    user_->sync();
    return !seen_.empty() && seen_.back().event.kind == MouseEventKind::press &&
           seen_.back().event.button == kTertiaryButton;
  }));
  user_->release(2);

  std::vector<int> seen_press_xs, seen_release_xs;
  bool held = false;
  for (const Seen& s : seen_) {
    if (s.event.kind == MouseEventKind::press && s.event.button == kTertiaryButton) break;
    switch (s.event.kind) {
      case MouseEventKind::press:
        EXPECT_FALSE(held) << "two presses without a release";
        held = true;
        seen_press_xs.push_back(static_cast<int>(s.event.x));
        break;
      case MouseEventKind::drag:
        EXPECT_TRUE(held) << "a drag outside a hold, at x " << s.event.x;
        break;
      case MouseEventKind::release:
        EXPECT_TRUE(held) << "a release without a press";
        held = false;
        seen_release_xs.push_back(static_cast<int>(s.event.x));
        break;
    }
  }
  EXPECT_EQ(seen_press_xs, press_xs);
  EXPECT_EQ(seen_release_xs, release_xs);
}

// A script for the emulated user, and the click counts of the presses it makes.
struct ClickCase {
  const char* name;
  int interval_ms;
  std::vector<std::pair<unsigned, int>> presses;  // button, x offset from the first press
  std::vector<int> counts;
};

class ClickCountTest : public MonitorTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickCountTest, CountsQuickPressesLikeGtk) {
  const ClickCase& c = GetParam();
  monitor_->setDoubleClickInterval(std::chrono::milliseconds(c.interval_ms));
  for (auto [button, dx] : c.presses) {
    user_->move(300 + dx, 300);
    user_->press(button);
    user_->release(button);
  }
  ASSERT_TRUE(waitForEvents(2 * c.presses.size()));
  std::vector<int> counts;
  for (std::size_t i = 0; i < seen_.size(); i += 2) {
    ASSERT_EQ(seen_[i].event.kind, MouseEventKind::press);
    ASSERT_EQ(seen_[i + 1].event.kind, MouseEventKind::release);
    // A release repeats the count of its press.
    EXPECT_EQ(seen_[i + 1].event.click_count, seen_[i].event.click_count);
    counts.push_back(seen_[i].event.click_count);
  }
  EXPECT_EQ(counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ClickCountTest,
    ::testing::Values(ClickCase{"QuickSecondPress", 400, {{1, 0}, {1, 0}}, {1, 2}},
                      ClickCase{"QuickThirdPress", 400, {{1, 0}, {1, 2}, {1, 4}}, {1, 2, 3}},
                      ClickCase{"TooFarForADouble", 400, {{1, 0}, {1, 6}}, {1, 1}},
                      ClickCase{"OtherButton", 400, {{1, 0}, {3, 0}, {3, 0}}, {1, 1, 2}},
                      ClickCase{"IntervalPassed", 0, {{1, 0}, {1, 0}}, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, WheelAndButtonlessMotionAreNotReported) {
  user_->move(500, 500);
  user_->moveBy(3, 3);
  for (unsigned wheel : {4u, 5u, 6u, 7u}) {
    user_->press(wheel);
    user_->release(wheel);
  }
  // A marker: anything reported before it would have come from the wheel or the motion.
  user_->press(2);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(seen_[0].event.kind, MouseEventKind::press);
  EXPECT_EQ(seen_[0].event.button, kTertiaryButton);
  EXPECT_EQ(seen_[0].event.click_count, 1);
  EXPECT_EQ(seen_[0].buttons_down, 0b10u);
  user_->release(2);
}

struct ModifierCase {
  const char* keysym;
  bool latches;  // a lock key: toggled on by a tap, not held
  std::uint32_t flags;
};

class ModifierTest : public MonitorTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierTest, ReportsTheHeldModifier) {
  const ModifierCase& c = GetParam();
  ASSERT_TRUE(user_->keyDown(c.keysym)) << c.keysym;
  if (c.latches) user_->keyUp(c.keysym);
  user_->press(1);
  user_->release(1);
  // Leave the keyboard as it was for the next case.
  if (c.latches) user_->keyDown(c.keysym);
  user_->keyUp(c.keysym);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(seen_[0].event.modifiers, c.flags);
  EXPECT_EQ(seen_[1].event.modifiers, c.flags);
}

INSTANTIATE_TEST_SUITE_P(Desktop, ModifierTest,
                         ::testing::Values(ModifierCase{"Shift_L", false, kModifierShift},
                                           ModifierCase{"Control_L", false, kModifierControl},
                                           ModifierCase{"Alt_L", false, kModifierOption},
                                           ModifierCase{"Super_L", false, kModifierCommand},
                                           ModifierCase{"Caps_Lock", true, kModifierCapsLock},
                                           ModifierCase{"Num_Lock", true, 0}),
                         [](const auto& info) { return std::string(info.param.keysym); });

TEST(MonitorCreation, FailsWithNoDisplay) {
  XRecordMonitor::Options options;
  options.display_name = ":4093";
  const auto created = XRecordMonitor::create(options, [](const MouseEvent&) {});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, ErrorCode::no_display);
  EXPECT_EQ(created.error().message, "cannot open the X display");
}

// A server of its own, for tests that take it away or start it without RECORD. It prints its
// display number on standard output.
std::string startPrivateServer(testing::ChildProcess& server) {
  if (!server.started()) return "";
  auto number = server.readLine(std::chrono::seconds(10));
  return number ? ":" + *number : "";
}

TEST(MonitorCreation, FailsOnAServerWithoutRecord) {
  testing::ChildProcess server({"Xvfb", "-displayfd", "1", "-extension", "RECORD", "-nolisten",
                                "tcp", "-screen", "0", "320x240x24"});
  XRecordMonitor::Options options;
  options.display_name = startPrivateServer(server);
  ASSERT_FALSE(options.display_name.empty()) << "Xvfb did not start";
  const auto created = XRecordMonitor::create(options, [](const MouseEvent&) {});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, ErrorCode::missing_extension);
  EXPECT_EQ(created.error().message, "the X display has no RECORD extension");
}

// The server goes away under a running monitor: connection_lost says so once, whether or not
// it destroys the monitor, and the monitor's source does not spin on the dead socket after it.
struct LostCase {
  const char* name;
  bool destroys_the_monitor;
};

void PrintTo(const LostCase& c, std::ostream* out) {
  *out << c.name;
}

class MonitorConnection : public ::testing::TestWithParam<LostCase> {};

TEST_P(MonitorConnection, AServerGoneIsReportedOnce) {
  testing::ChildProcess server(
      {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
  testing::MainContext context;
  XRecordMonitor::Options options;
  options.display_name = startPrivateServer(server);
  ASSERT_FALSE(options.display_name.empty()) << "Xvfb did not start";
  options.context = context.get();
  std::unique_ptr<XRecordMonitor> monitor;
  int lost = 0;
  options.connection_lost = [&] {
    ++lost;
    if (GetParam().destroys_the_monitor) monitor.reset();
  };
  auto created = XRecordMonitor::create(options, [](const MouseEvent&) {});
  ASSERT_TRUE(created) << created.error().message;
  monitor = std::move(*created);
  server.signal(SIGKILL);
  ASSERT_TRUE(testing::pumpUntil(
      context.get(), [&] { return lost > 0; }, std::chrono::seconds(10)));
  EXPECT_FALSE(g_main_context_iteration(context.get(), FALSE)) << "the source is still there";
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(monitor == nullptr, GetParam().destroys_the_monitor);
}

INSTANTIATE_TEST_SUITE_P(Desktop, MonitorConnection,
                         ::testing::Values(LostCase{"KeepsTheMonitor", false},
                                           LostCase{"DestroysTheMonitorInTheCall", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::desktop
