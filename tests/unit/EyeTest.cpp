// The eye in the preview box: where it looks for a pointer, and when it moves.
#include "PaneFixture.h"

#include <cmath>

namespace {

struct EyeCase {
  NSPoint pointer;  // in the box's coordinates
  NSPoint origin;   // where the eye goes, to four decimals
  friend void PrintTo(const EyeCase& c, std::ostream* os) {
    *os << "pointer (" << c.pointer.x << ", " << c.pointer.y << ")";
  }
};

// The shipped layout: a 64-point box with a 24-point eye in it; the pointer is placed in the
// box's coordinates, wherever the layout puts the box.
class EyeGeometry : public PaneTest, public ::testing::WithParamInterface<EyeCase> {
 protected:
  EyeGeometry() { load(MakeBundle("1.0")); }
  void pointAt(NSPoint inBox) { desktop.movePointer(host->screenPointInEyeBox(inBox)); }
};

TEST_P(EyeGeometry, PlacesTheEyeAsTheWorkedExamplesDo) {
  pointAt(GetParam().pointer);
  {
    sim::ProcessScope scope(host->process());
    host->eye()->updateEye(nullptr);
  }
  NSPoint origin = host->eyeImage().frame().origin;
  EXPECT_NEAR(origin.x, GetParam().origin.x, 1e-4);
  EXPECT_NEAR(origin.y, GetParam().origin.y, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    PaneEye, EyeGeometry,
    ::testing::Values(EyeCase{{200, 20}, {40, 20}},  // right edge
                      EyeCase{{20, 200}, {20, 40}},  // top edge
                      EyeCase{{20, -100}, {20, 0}},  // bottom edge
                      EyeCase{{220, 220}, {39.5959f, 24}}, EyeCase{{-180, -180}, {0.4041f, 16}},
                      EyeCase{{30, 20}, {21, 20}}, EyeCase{{45, 60}, {32.1479f, 24.6292f}},
                      EyeCase{{20, 20}, {19, 20}},  // one point left
                      EyeCase{{63, 20}, {51, 20}},  // past the right edge
                      EyeCase{{1, 20}, {13, 20}},
                      // Rounded to single precision, u comes out a hair
                      // above r here; v would be the root of a negative.
                      EyeCase{{20, 180}, {20, 40}}, EyeCase{{20, -140}, {20, 0}},
                      EyeCase{{20, 60}, {20, 21}}));

long OriginChanges(const sim::Desktop& desktop) {
  return std::count_if(desktop.viewChanges().begin(), desktop.viewChanges().end(),
                       [](const std::string& c) { return c.rfind("eyeImage: origin", 0) == 0; });
}

TEST_F(PaneTest, AStillPointerCostsNothingAfterTheFirstTick) {
  load(MakeBundle("1.0"));
  desktop.movePointer(host->screenPointInEyeBox({160, 160}));
  std::size_t first = desktop.viewChanges().size();
  desktop.runFor(0.1);
  // The first tick applies the origin again, since awakeFromNib forgot it: hidden, moved, shown.
  std::vector<std::string> tick(desktop.viewChanges().begin() + long(first),
                                desktop.viewChanges().end());
  std::erase_if(tick, [](const std::string& c) { return c.rfind("eyeImage", 0) != 0; });
  EXPECT_THAT(tick, ::testing::ElementsAre("eyeImage: hidden", "eyeImage: origin (39.5959, 24)",
                                           "eyeImage: shown"));
  long moved = OriginChanges(desktop);
  desktop.runFor(2.0);
  EXPECT_EQ(OriginChanges(desktop), moved);
  desktop.movePointer(host->screenPointInEyeBox({-140, -140}));
  desktop.runFor(0.1);
  EXPECT_EQ(OriginChanges(desktop), moved + 1);
}

TEST_F(PaneTest, TheEyeFollowsWhileAControlIsDraggedButNotUnderAModalPanel) {
  load(MakeBundle("1.0"));
  host->moveSlider(1.0f);
  desktop.movePointer(host->screenPointInEyeBox({260, 20}));
  desktop.runFor(0.1);
  EXPECT_FLOAT_EQ(host->eyeImage().frame().origin.x, 40.0f);
  host->releaseSlider();
  host->process().setRunLoopMode(NSModalPanelRunLoopMode);
  desktop.movePointer(host->screenPointInEyeBox({-240, 20}));
  desktop.runFor(1.0);
  EXPECT_FLOAT_EQ(host->eyeImage().frame().origin.x, 40.0f);
  host->process().setRunLoopMode(kCFRunLoopDefaultMode);
  desktop.runFor(0.1);
  EXPECT_FLOAT_EQ(host->eyeImage().frame().origin.x, 0.0f);
}

// The eye's timer goes on ticking while its box is out of the window: those ticks leave the
// eye where it is, and the first tick back in a window places it.
TEST_F(PaneTest, AnEyeOutOfAWindowWaitsForOne) {
  load(MakeBundle("1.0"));
  NSView& box = host->eyeBox();
  NSView* superview = box.superview();
  ASSERT_NE(superview, nullptr);
  NSPoint before = host->eyeImage().frame().origin;
  NSPoint right = host->screenPointInEyeBox({260, 20});
  box.removeFromSuperview();
  ASSERT_EQ(box.window(), nullptr);
  desktop.movePointer(right);
  long ticks = 0;
  desktop.onTrace = [&](const sim::TraceEntry& entry) {
    ticks +=
        entry.process == "System Preferences" && entry.text.starts_with("timer fired: NSTimer");
  };
  desktop.runFor(1.0);
  desktop.onTrace = nullptr;
  EXPECT_GE(ticks, 10) << "the ticks came while the box was out of the window";
  EXPECT_TRUE(NSEqualPoints(host->eyeImage().frame().origin, before));

  superview->addSubview(&box);
  desktop.runFor(0.1);
  EXPECT_FLOAT_EQ(host->eyeImage().frame().origin.x, 40.0f) << "toward the pointer on the right";
}

}  // namespace
