#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixture_app.h"
#include "tandrel/desktop/accessibility_status.h"
#include "tandrel/desktop/atspi_hit_test.h"
#include "tandrel/desktop/menu_opening.h"

namespace tandrel::desktop {
namespace {

using testing::FixtureApp;
using testing::FixtureLayout;
using testing::hitOnceRegistered;
using testing::pumpUntil;
using testing::Rect;

const std::set<std::string> kListed = {
    "AXStaticText", "AXRow",   "AXOutline", "AXApplication", "AXGroup",      "AXScrollArea",
    "AXWebArea",    "AXImage", "AXWindow",  "AXToolbar",     "AXFinderItem",
};

// --- The assistive-access switch -------------------------------------------------------

void setSwitch(bool enabled) {
  const std::string command =
      std::string(
          "busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status "
          "IsEnabled b ") +
      (enabled ? "true" : "false");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(AccessibilityStatus, FollowsTheDesktopSwitch) {
  AccessibilityStatus status;
  ASSERT_TRUE(status.isConnected()) << status.lastRead().error().message;
  EXPECT_TRUE(status.lastRead());
  std::vector<bool> changes;
  status.setChangeHandler([&](bool enabled) { changes.push_back(enabled); });

  for (bool wanted : {true, false, true}) {
    setSwitch(wanted);
    ASSERT_TRUE(pumpUntil([&] { return status.isEnabled() == wanted; })) << wanted;
  }
  // The first value may already have been true, in which case it was no change.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), true);
  EXPECT_EQ(changes[changes.size() - 2], false);
}

TEST(AccessibilityStatus, ReadsTheCurrentValueAtStart) {
  setSwitch(true);
  EXPECT_TRUE(AccessibilityStatus().isEnabled());
  setSwitch(false);
  EXPECT_FALSE(AccessibilityStatus().isEnabled());
}

// --- The element at a point ------------------------------------------------------------

std::string describe(const Result<ElementAtPoint>& hit) {
  return hit ? hit->role : std::string(codeName(hit.error().code)) + ": " + hit.error().message;
}

// The error's code; the test fails where there was none.
std::optional<ErrorCode> codeOf(const Result<ElementAtPoint>& hit) {
  if (hit) return std::nullopt;
  return hit.error().code;
}

// These tests check which element answers, not how fast: on a machine busy with other builds a
// slow lookup must not turn into a wrong answer here. (tools/apps and tools/measure time it.)
constexpr std::chrono::milliseconds kCallTimeout{500};
constexpr std::chrono::milliseconds kUnhurried{10000};

struct HitCase {
  const char* name;
  const char* gtk;
  Rect FixtureLayout::*part;
  const char* expectedRole;  // nullptr: any listed role
  // How a contextual click there opens the menu; nullopt for a control, which gets none.
  std::optional<MenuOpening> opening;
};

class AtspiHitTestOnToolkit : public ::testing::TestWithParam<HitCase> {};

TEST_P(AtspiHitTestOnToolkit, AnswersWithTheExpectedRole) {
  const HitCase& c = GetParam();
  FixtureApp app(c.gtk, 100, 100, std::string("fixture ") + c.name);
  ASSERT_TRUE(app.ready());
  AtspiHitTest hitTest(kCallTimeout, kUnhurried);
  const Rect& part = app.layout().*c.part;
  const auto hit = hitOnceRegistered(hitTest, part.centreX(), part.centreY(), app.pid());
  ASSERT_TRUE(hit) << describe(hit);
  EXPECT_EQ(hit->pid, app.pid());
  EXPECT_TRUE(hit->element);
  if (c.expectedRole) {
    EXPECT_EQ(hit->role, c.expectedRole) << "AT-SPI role " << hit->atspiRole;
  } else {
    EXPECT_TRUE(kListed.contains(hit->role)) << hit->role << " from " << hit->atspiRole;
  }
  if (c.opening) {
    EXPECT_EQ(describe(menuOpeningFor(hit->element, hit->application, kUnhurried)),
              std::string(describe(*c.opening)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, AtspiHitTestOnToolkit,
    ::testing::Values(
        HitCase{"Gtk3TreeRow", "3", &FixtureLayout::row, "AXRow", MenuOpening::secondaryPress},
        HitCase{"Gtk3PushButton", "3", &FixtureLayout::button, "AXButton", std::nullopt},
        HitCase{"Gtk3Background", "3", &FixtureLayout::background, nullptr,
                MenuOpening::secondaryPress},
        // No press has moved the focus to the row: the Menu key would reach something else.
        HitCase{"Gtk4ListRow", "4", &FixtureLayout::row, "AXStaticText",
                MenuOpening::twoSecondaryClicks},
        HitCase{"Gtk4PushButton", "4", &FixtureLayout::button, "AXButton", std::nullopt},
        // Nothing there takes the focus.
        HitCase{"Gtk4Background", "4", &FixtureLayout::background, nullptr, MenuOpening::menuKey}),
    [](const auto& info) { return std::string(info.param.name); });

// Every point of a push button, its label included, answers as the button.
TEST(AtspiHitTest, NoPointOfAPushButtonIsListed) {
  for (const char* gtk : {"3", "4"}) {
    FixtureApp app(gtk, 100, 100, "buttons");
    ASSERT_TRUE(app.ready());
    AtspiHitTest hitTest(kCallTimeout, kUnhurried);
    const Rect b = app.layout().button;
    ASSERT_TRUE(hitOnceRegistered(hitTest, b.centreX(), b.centreY(), app.pid()).ok());
    for (int dy = 2; dy < b.h - 2; dy += 4) {
      for (int dx = 2; dx < b.w - 2; dx += 9) {
        const auto hit = hitTest.elementAt(b.x + dx, b.y + dy);
        ASSERT_TRUE(hit) << describe(hit);
        EXPECT_FALSE(kListed.contains(hit->role))
            << "GTK " << gtk << " +" << dx << "+" << dy << ": " << hit->atspiRole;
      }
    }
  }
}

// Plain X windows stacked above everything already there, for as long as the object lives:
// half of them mapped where no test point is, half unmapped over the whole screen (as the
// popups an application keeps hidden).
class WindowsOnTop {
 public:
  explicit WindowsOnTop(int count) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // stacked as made, whatever manages the others
    for (int i = 0; i < count; ++i) {
      const bool mapped = i % 2 == 0;
      const Window w = XCreateWindow(display_, root, mapped ? 1200 : 0, mapped ? 1000 : 0,
                                     mapped ? 8 : 1280, mapped ? 8 : 1024, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
      if (mapped) XMapRaised(display_, w);
      windows_.push_back(w);
    }
    XSync(display_, False);
  }
  ~WindowsOnTop() {
    if (display_ == nullptr) return;
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }
  WindowsOnTop(const WindowsOnTop&) = delete;
  WindowsOnTop& operator=(const WindowsOnTop&) = delete;
  bool made() const { return display_ != nullptr; }

 private:
  Display* display_;
  std::vector<Window> windows_;
};

// AT-SPI alone would answer for whichever window it lists first; X decides. The window stack is
// searched from the top down in batches: the window found must be the topmost at the point
// however many windows stand above it, and between the two candidates.
struct StackCase {
  const char* name;
  int windowsBetween;  // above the lower application, below the upper one
  int windowsOnTop;    // above both
};

class TopmostWindowWins : public ::testing::TestWithParam<StackCase> {};

TEST_P(TopmostWindowWins, WhereWindowsOverlap) {
  const StackCase& c = GetParam();
  FixtureApp below("3", 100, 100, "below");
  ASSERT_TRUE(below.ready());
  const WindowsOnTop between(c.windowsBetween);
  ASSERT_TRUE(between.made());
  FixtureApp above("3", 140, 60, "above");
  ASSERT_TRUE(above.ready());
  const WindowsOnTop onTop(c.windowsOnTop);
  ASSERT_TRUE(onTop.made());
  AtspiHitTest hitTest(kCallTimeout, kUnhurried);
  const Rect row = below.layout().row;  // covered by the window above
  const auto hit = hitOnceRegistered(hitTest, row.centreX(), row.centreY(), above.pid());
  ASSERT_TRUE(hit) << describe(hit);
  EXPECT_EQ(hit->pid, above.pid());
  // Outside the window above, the one below answers.
  const auto left = hitOnceRegistered(hitTest, 110, row.centreY(), below.pid());
  ASSERT_TRUE(left) << describe(left);
  EXPECT_EQ(left->pid, below.pid());
}

INSTANTIATE_TEST_SUITE_P(AtspiHitTest, TopmostWindowWins,
                         ::testing::Values(StackCase{"TwoWindows", 0, 0},
                                           // More than a batch above each of the two.
                                           StackCase{"UnderManyWindowsKeptAbove", 70, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtspiHitTest, ErrorsAreDistinctCodes) {
  AtspiHitTest hitTest(kCallTimeout, kUnhurried);
  // The bare root window.
  EXPECT_EQ(codeOf(hitTest.elementAt(1200, 1000)), ErrorCode::no_element);

  // A window whose process keeps out of AT-SPI.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  FixtureApp hidden("3", 600, 100, "hidden");
  g_unsetenv("NO_AT_BRIDGE");
  ASSERT_TRUE(hidden.ready());
  const Rect r = hidden.layout().row;
  EXPECT_EQ(codeOf(hitTest.elementAt(r.centreX(), r.centreY())), ErrorCode::no_application);
}

// The lookup's allowance covers all its calls: with none left it gives up before asking.
TEST(AtspiHitTest, ALookupWithNoTimeLeftGivesUpAsTimedOut) {
  FixtureApp app("3", 100, 100, "budget");
  ASSERT_TRUE(app.ready());
  const Rect r = app.layout().row;
  AtspiHitTest unhurried(kCallTimeout, kUnhurried);
  ASSERT_TRUE(hitOnceRegistered(unhurried, r.centreX(), r.centreY(), app.pid()).ok());
  AtspiHitTest noTime(kCallTimeout, std::chrono::milliseconds(0));
  EXPECT_EQ(codeOf(noTime.elementAt(r.centreX(), r.centreY())), ErrorCode::timed_out);
}

TEST(AtspiHitTest, FrozenApplicationGivesAnErrorInsteadOfHanging) {
  FixtureApp app("3", 100, 100, "frozen");
  ASSERT_TRUE(app.ready());
  AtspiHitTest hitTest(std::chrono::milliseconds(300));
  const Rect r = app.layout().row;
  ASSERT_TRUE(hitOnceRegistered(hitTest, r.centreX(), r.centreY(), app.pid()).ok());
  app.process().signal(SIGUSR1);
  // The fixture says so from its main loop just before it stops answering.
  ASSERT_EQ(app.process().readLine(std::chrono::seconds(10)).value_or(""), "frozen");
  // Every call gets only what is left of the lookup's allowance, so a silent application ends
  // the lookup as timed out, whichever call it leaves unanswered (a state set read as empty
  // would otherwise pass for a hidden window); a second lookup goes the same way.
  for (int round = 0; round < 2; ++round) {
    const auto hit = hitTest.elementAt(r.centreX(), r.centreY());
    ASSERT_FALSE(hit) << round;
    EXPECT_EQ(hit.error().code, ErrorCode::timed_out) << round << ": " << hit.error().message;
  }
}

TEST(AtspiHitTest, CanBeCreatedAgainAfterTheLastOneIsGone) {
  FixtureApp app("3", 100, 100, "again");
  ASSERT_TRUE(app.ready());
  const Rect r = app.layout().button;
  for (int round = 0; round < 2; ++round) {
    AtspiHitTest hitTest(kCallTimeout, kUnhurried);
    const auto hit = hitOnceRegistered(hitTest, r.centreX(), r.centreY(), app.pid());
    ASSERT_TRUE(hit) << round << ": " << describe(hit);
    EXPECT_EQ(hit->role, "AXButton");
  }
}

}  // namespace
}  // namespace tandrel::desktop
