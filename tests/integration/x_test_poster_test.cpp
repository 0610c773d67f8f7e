// The poster on a real X server: what it posts while the emulated user holds the primary button,
// and what the sample GTK application makes of it.

#include "tandrel/desktop/x_test_poster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "support/desktop.h"
#include "support/sample_app.h"
#include "tandrel/desktop/pointer_devices.h"
#include "tandrel/desktop/x_record_monitor.h"
#include "virtual_user.h"

// After gtest: Xlib's macros (None) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tandrel::desktop {
namespace {

using testing::displayName;
using xuser::VirtualUser;

class PosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
    std::string error;
    user_ = VirtualUser::open(displayName(), &error);
    ASSERT_TRUE(user_) << error;
    auto created = XTestPoster::create(displayName());
    ASSERT_TRUE(created) << created.error().message;
    poster_ = std::move(*created);
  }

  void TearDown() override {
    // Never leave a button down for the next test.
    if (poster_) poster_->post(0, 0, false, {false, false, false});
  }

  testing::Point pointer() const {
    int x = 0, y = 0;
    unsigned mask = 0;
    user_->query(&x, &y, &mask);
    return {x, y};
  }

  std::unique_ptr<VirtualUser> user_;
  std::unique_ptr<XTestPoster> poster_;
};

TEST_F(PosterTest, SecondaryPressWhilePrimaryHeldOpensTheRowMenu) {
  testing::SampleApp app;
  ASSERT_TRUE(app.ready());
  const testing::Point row = app.target("row1");
  user_->move(row.x, row.y);
  user_->press(1);
  user_->sync();
  ASSERT_TRUE(app.waitFor("press", {{"button", "1"}, {"widget", "row"}}));

  const PostReport down = poster_->post(row.x, row.y, false, {true, true});
  EXPECT_EQ(down.changes, (std::vector<ButtonChange>{{3, true}}));
  EXPECT_FALSE(down.moved);
  auto press = app.waitFor("press", {{"button", "3"}, {"widget", "row"}});
  ASSERT_TRUE(press);
  EXPECT_EQ(press->point("root").x, row.x);
  EXPECT_EQ(press->point("root").y, row.y);
  EXPECT_TRUE(press->number("state") & 0x100) << "the primary was not seen held";
  EXPECT_TRUE(app.waitFor("menu-opened", {{"widget", "row"}}));

  // The user lets go; only the secondary is still down.
  user_->release(1);
  user_->sync();
  const PostReport up = poster_->post(row.x, row.y, false, {false, false});
  EXPECT_EQ(up.changes, (std::vector<ButtonChange>{{3, false}}));
  EXPECT_EQ(poster_->currentButtons(), 0u);
}

TEST_F(PosterTest, PostsNothingForButtonsAlreadyInTheWantedState) {
  user_->move(300, 300);
  user_->press(1);
  user_->sync();
  EXPECT_TRUE(poster_->post(300, 300, false, {true}).changes.empty());
  EXPECT_TRUE(poster_->post(300, 300, false, {true, false, false}).changes.empty());
  user_->release(1);
  user_->sync();
  // Had the poster pressed the primary too, the XTEST device would still hold it now.
  EXPECT_EQ(poster_->currentButtons(), 0u);
  EXPECT_TRUE(poster_->post(300, 300, false, {false}).changes.empty());
}

TEST_F(PosterTest, LeavesButtonsPastTheListAlone) {
  user_->move(300, 300);
  user_->press(3);
  user_->sync();
  // Only the primary is named: the held secondary is not released.
  EXPECT_EQ(poster_->post(300, 300, false, {true}).changes, (std::vector<ButtonChange>{{1, true}}));
  EXPECT_EQ(poster_->currentButtons(), 0b101u);
  EXPECT_EQ(poster_->post(300, 300, false, {false}).changes,
            (std::vector<ButtonChange>{{1, false}}));
  user_->release(3);
}

constexpr std::uint32_t kPrimary = 1u << 0;
constexpr std::uint32_t kSecondary = 1u << 2;
constexpr unsigned kButton3Mask = 0x400;  // in the core state

TEST_F(PosterTest, DeviceStatesTellTheUsersButtonsFromPostedOnes) {
  _XDisplay* dpy = user_->display();
  user_->move(300, 300);
  user_->press(1);
  user_->sync();
  EXPECT_TRUE(poster_->post(300, 300, false, {true, true}).changes.size() == 1);
  PointerDeviceButtons held = readPointerDeviceButtons(dpy);
  ASSERT_TRUE(held.readable);
  EXPECT_EQ(held.physical, kPrimary);
  EXPECT_EQ(held.synthetic, kSecondary);

  // Releasing what was posted leaves the user's own button alone.
  EXPECT_EQ(releaseSyntheticButtons(dpy, ~0u), kSecondary);
  held = readPointerDeviceButtons(dpy);
  EXPECT_EQ(held.physical, kPrimary);
  EXPECT_EQ(held.synthetic, 0u);
  user_->release(1);
  user_->sync();
  EXPECT_EQ(poster_->currentButtons(), 0u);
}

// A pointer that appears between two readings is read at the second (the list has changed
// since the devices were asked about), and one that goes away leaves nothing behind.
TEST_F(PosterTest, ReaderFollowsPointersAddedAndRemovedBetweenReadings) {
  _XDisplay* dpy = user_->display();
  PointerReader reader;
  ASSERT_TRUE(reader.read(dpy).devices.readable);

  XIAddMasterInfo add{};
  add.type = XIAddMaster;
  add.name = const_cast<char*>("tandrel reader");
  add.send_core = True;
  add.enable = True;
  ASSERT_EQ(XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
  XSync(dpy, False);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
  int master = 0, slave = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = devices[i].name;
    if (name == "tandrel reader pointer") master = devices[i].deviceid;
    if (name == "tandrel reader XTEST pointer") slave = devices[i].deviceid;
  }
  XIFreeDeviceInfo(devices);
  ASSERT_NE(master, 0);
  ASSERT_NE(slave, 0);
  XDevice* device = XOpenDevice(dpy, static_cast<XID>(slave));
  ASSERT_NE(device, nullptr);
  XTestFakeDeviceButtonEvent(dpy, device, 2, True, nullptr, 0, CurrentTime);
  XSync(dpy, False);
  EXPECT_EQ(reader.read(dpy).devices.synthetic & 0b10u, 0b10u);
  XTestFakeDeviceButtonEvent(dpy, device, 2, False, nullptr, 0, CurrentTime);
  XCloseDevice(dpy, device);

  XIRemoveMasterInfo remove{};
  remove.type = XIRemoveMaster;
  remove.deviceid = master;
  remove.return_mode = XIFloating;
  ASSERT_EQ(XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1),
            Success);
  XSync(dpy, False);
  const PointerReading after = reader.read(dpy);
  EXPECT_TRUE(after.devices.readable);
  EXPECT_EQ(after.devices.synthetic, 0u);
  EXPECT_EQ(reader.read(dpy).devices.synthetic, 0u);
}

// A list that keeps the primary down beside another button stands for the user's hold: once the
// user has let go, nothing of it may stay posted.
struct HoldStatementCase {
  const char* name;
  bool user_holds;
  std::vector<bool> states;
  bool refused;
  std::vector<ButtonChange> changes;
};

void PrintTo(const HoldStatementCase& c, std::ostream* out) {
  *out << c.name;
}

class PosterHoldTest : public PosterTest,
                       public ::testing::WithParamInterface<HoldStatementCase> {};

TEST_P(PosterHoldTest, PostsOnTopOfTheUsersPrimaryOnlyWhileItIsHeld) {
  const HoldStatementCase& c = GetParam();
  user_->move(300, 300);
  user_->press(1);
  user_->sync();
  if (!c.user_holds) {
    user_->release(1);
    user_->sync();
  }
  std::unique_ptr<bool[]> states(new bool[c.states.size()]);
  std::copy(c.states.begin(), c.states.end(), states.get());
  const PostReport report =
      poster_->post(300, 300, false, std::span<const bool>(states.get(), c.states.size()));
  EXPECT_EQ(report.refused, c.refused);
  EXPECT_EQ(report.changes, c.changes);
  user_->release(1);
  user_->sync();
  poster_->post(300, 300, false, {false, false});
  EXPECT_EQ(poster_->currentButtons(), 0u);
  EXPECT_EQ(readPointerDeviceButtons(user_->display()).synthetic, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, PosterHoldTest,
    ::testing::Values(
        HoldStatementCase{"SecondaryOnTheHeldPrimary", true, {true, true}, false, {{3, true}}},
        HoldStatementCase{"SecondaryAfterTheUserLetGo", false, {true, true}, true, {}},
        HoldStatementCase{"HeldStateAfterTheUserLetGo", false, {true, false}, true, {}},
        // A primary click of its own owes nothing to the user's hold.
        HoldStatementCase{"PrimaryAloneAfterTheUserLetGo", false, {true}, false, {{1, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosterTest, ReleasesWhatItPressedAndWhatAKilledPosterLeft) {
  user_->move(300, 300);
  user_->press(1);
  user_->sync();
  ASSERT_EQ(poster_->post(300, 300, false, {true, true}).changes.size(), 1u);
  EXPECT_EQ(poster_->releasePressedButtons(), kSecondary);
  EXPECT_EQ(readPointerDeviceButtons(user_->display()).synthetic, 0u);

  // A poster that ends without its releases, as a killed program does.
  ASSERT_EQ(poster_->post(300, 300, false, {true, true}).changes.size(), 1u);
  poster_.reset();
  user_->release(1);
  user_->sync();
  unsigned mask = 0;
  int x = 0, y = 0;
  user_->query(&x, &y, &mask);
  EXPECT_EQ(mask & kButton3Mask, kButton3Mask) << "the killed poster's press is gone";

  auto created = XTestPoster::create(displayName());
  ASSERT_TRUE(created) << created.error().message;
  poster_ = std::move(*created);
  EXPECT_EQ(poster_->releaseLeftoverButtons(), kSecondary);
  EXPECT_EQ(poster_->currentButtons(), 0u);
}

struct MoveCase {
  const char* name;
  bool update_cursor;
  bool pointer_stays_at_target;
};

class PosterMoveTest : public PosterTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PosterMoveTest, PostsAtThePointAndRestoresThePointerUnlessAsked) {
  const MoveCase& c = GetParam();
  testing::MainContext context;
  std::vector<MouseEvent> seen;
  XRecordMonitor::Options options;
  options.context = context.get();
  auto created = XRecordMonitor::create(options, [&](const MouseEvent& e) { seen.push_back(e); });
  ASSERT_TRUE(created) << created.error().message;
  auto monitor = std::move(*created);

  user_->move(50, 60);
  user_->sync();
  const PostReport down = poster_->post(700.4f, 650.6f, c.update_cursor, {true});
  const PostReport up = poster_->post(700, 651, c.update_cursor, {false});
  EXPECT_TRUE(down.moved);
  EXPECT_EQ(down.restored, !c.update_cursor);
  EXPECT_EQ(up.moved, !c.update_cursor);

  // The server sends recorded events on only when it flushes some client's output; on a desktop
  // the application under the pointer gets these events and so provides it. Here a round trip
  // on the poster's own connection, after its posts, stands in.
  poster_->currentButtons();
  // Moving back with the primary held is a drag; wait for the release.
  ASSERT_TRUE(testing::pumpUntil(
      context.get(), [&] { return !seen.empty() && seen.back().kind == MouseEventKind::release; }));
  EXPECT_EQ(seen[0].kind, MouseEventKind::press);
  EXPECT_EQ(seen[0].x, 700);
  EXPECT_EQ(seen[0].y, 651);
  EXPECT_EQ(seen.back().kind, MouseEventKind::release);
  EXPECT_EQ(seen.back().x, 700);
  EXPECT_EQ(seen.back().y, 651);

  const testing::Point now = pointer();
  const testing::Point expected =
      c.pointer_stays_at_target ? testing::Point{700, 651} : testing::Point{50, 60};
  EXPECT_EQ(now.x, expected.x);
  EXPECT_EQ(now.y, expected.y);
}

// GTK 4 drops a secondary press that comes while the primary is held. The two clicks that stand
// in for it open the menu of a row that, like GTK 4's places sidebar, opens it on the release of
// a secondary click, while the user still holds the primary; the user's release then activates
// nothing.
class Gtk4ClicksTest : public PosterTest {
 protected:
  void SetUp() override {
    PosterTest::SetUp();
    // Off the window while it maps: the user's move onto a row is then one GTK sees.
    user_->move(0, 0);
    user_->sync();
    app_ = std::make_unique<testing::SampleApp>(testing::SampleApp::Accessibility::off,
                                                testing::SampleApp::Toolkit::gtk4);
    ASSERT_TRUE(app_->ready());
  }

  void TearDown() override {
    // A failed check must not leave the user's buttons down for the next test.
    user_->release(3);
    user_->release(1);
    user_->sync();
    PosterTest::TearDown();
  }

  // The user presses the primary on the row and keeps it down; true once the row has the press.
  bool holdPrimaryOn(testing::Point row) {
    user_->move(row.x, row.y);
    user_->press(1);
    user_->sync();
    return app_->waitFor("press", {{"button", "1"}, {"widget", "row1"}}).has_value();
  }

  bool menuOpened(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return app_->waitFor("menu-opened", {{"widget", "row1"}}, limit).has_value();
  }

  std::unique_ptr<testing::SampleApp> app_;
};

TEST_F(Gtk4ClicksTest, OneSecondaryClickOnTheHeldPrimaryOpensNothing) {
  const testing::Point row = app_->target("row1");
  ASSERT_TRUE(holdPrimaryOn(row));
  ASSERT_EQ(poster_->post(row.x, row.y, false, {true, true}).changes.size(), 1u);
  ASSERT_EQ(poster_->post(row.x, row.y, false, {true, false}).changes.size(), 1u);
  EXPECT_FALSE(menuOpened(std::chrono::milliseconds(500)));
  user_->release(1);
  user_->sync();
}

TEST_F(Gtk4ClicksTest, TheSecondClickOpensTheRowMenuWhileThePrimaryIsHeld) {
  const testing::Point row = app_->target("row1");
  ASSERT_TRUE(holdPrimaryOn(row));

  const PostReport clicks = poster_->clickSecondaryTwice(row.x, row.y, false);
  EXPECT_FALSE(clicks.refused);
  EXPECT_FALSE(clicks.moved);
  EXPECT_EQ(clicks.changes,
            (std::vector<ButtonChange>{{3, true}, {3, false}, {3, true}, {3, false}}));
  EXPECT_TRUE(menuOpened());
  EXPECT_EQ(readPointerDeviceButtons(user_->display()).physical, 1u) << "the user let go first";
  EXPECT_EQ(poster_->currentButtons(), 1u) << "only the user's primary may be down";

  user_->release(1);
  user_->sync();
  EXPECT_FALSE(app_->waitFor("activated", {}, std::chrono::milliseconds(500)))
      << "the user's release activated the row under the menu";
}

TEST_F(Gtk4ClicksTest, NothingIsPostedWhenTheUserDoesNotHoldThePrimaryAlone) {
  const testing::Point row = app_->target("row1");
  user_->move(row.x, row.y);
  user_->sync();
  PostReport clicks = poster_->clickSecondaryTwice(row.x, row.y, false);
  EXPECT_TRUE(clicks.refused);
  EXPECT_TRUE(clicks.changes.empty());

  // The secondary already down: a click of it would be no click.
  user_->press(1);
  user_->press(3);
  user_->sync();
  clicks = poster_->clickSecondaryTwice(row.x, row.y, false);
  EXPECT_TRUE(clicks.refused);
  EXPECT_TRUE(clicks.changes.empty());
  user_->release(3);
  user_->release(1);
  user_->sync();
  EXPECT_EQ(poster_->currentButtons(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Desktop, PosterMoveTest,
                         ::testing::Values(MoveCase{"PutBack", false, false},
                                           MoveCase{"UpdateCursor", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::desktop
