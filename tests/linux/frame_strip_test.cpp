#include "tandrel/desktop/frame_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tandrel::desktop {
namespace {

// A strip of `frames` frames of `size`, each pixel coloured by `paint(frame, x, y)`.
using Painter = std::function<QRgb(int frame, int x, int y)>;

QImage MakeStrip(QSize size, int frames, const Painter& paint) {
  QImage strip(size.width() * frames, size.height(), QImage::Format_ARGB32_Premultiplied);
  for (int f = 0; f < frames; ++f) {
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x)
        strip.setPixel(f * size.width() + x, y, paint(f, x, y));
    }
  }
  return strip;
}

QImage FrameOf(const QImage& strip, int frames, int index) {
  int width = strip.width() / frames;
  return strip.copy(index * width, 0, width, strip.height());
}

// Every pixel that differs between two frames lies in the region: nothing that changed is left
// unpainted.
void ExpectRegionCoversChanges(const QImage& before, const QImage& after, const QRegion& region,
                               const std::string& where) {
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      if (before.pixel(x, y) != after.pixel(x, y)) {
        ASSERT_TRUE(region.contains(QPoint(x, y))) << where << ": changed pixel " << x << "," << y;
      }
    }
  }
}

const QRgb kBlank = qRgba(0, 0, 0, 0);
const QRgb kInk = qRgba(40, 80, 160, 255);

struct StripCase {
  const char* name;
  QSize size;
  int frames;
  Painter paint;
};

// Frames that stay the same, a dot that travels to every edge (the band below the last whole band
// included), translucent pixels, and noise where each frame differs everywhere.
const StripCase kStripCases[] = {
    {"still", {12, 9}, 4, [](int, int x, int) { return x % 3 ? kInk : kBlank; }},
    {"dot to every edge",
     {10, 19},
     6,
     [](int f, int x, int y) {
       const QPoint dots[] = {{0, 0}, {9, 0}, {9, 18}, {0, 18}, {5, 16}, {4, 8}};
       return QPoint(x, y) == dots[f] ? kInk : kBlank;
     }},
    {"translucent ring",
     {16, 16},
     5,
     [](int f, int x, int y) {
       int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
       return d < f * 12 ? qRgba(20, 20, 20, 100) : kBlank;
     }},
    {"noise",
     {7, 11},
     3,
     [](int f, int x, int y) {
       std::minstd_rand random(unsigned(f * 1000 + y * 31 + x));
       return qRgba(0, 0, 0, 0) | QRgb(random() & 0xff) << 24 | QRgb(random() & 0xff);
     }},
};

TEST(FrameStrip, EveryFrameIsRebuiltExactlyAndOnlyChangesAreRepainted) {
  for (const StripCase& c : kStripCases) {
    QImage strip = MakeStrip(c.size, c.frames, c.paint);
    FrameStrip frames(strip, c.frames);
    ASSERT_EQ(frames.frames(), c.frames) << c.name;
    ASSERT_EQ(frames.frameSize(), c.size) << c.name;
    EXPECT_EQ(frames.image(), FrameOf(strip, c.frames, 0)) << c.name;
    // Twice round, so that the step from the last frame back to the first is taken too.
    for (int step = 1; step <= 2 * c.frames; ++step) {
      QImage before = frames.image().copy();
      QRegion changed = frames.advance();
      int index = step % c.frames;
      std::string where = std::string(c.name) + " frame " + std::to_string(index);
      EXPECT_EQ(frames.frame(), index) << where;
      ASSERT_EQ(frames.image(), FrameOf(strip, c.frames, index)) << where;
      ExpectRegionCoversChanges(before, frames.image(), changed, where);
      if (before == frames.image()) {
        EXPECT_TRUE(changed.isEmpty()) << where;
      }
    }
  }
}

TEST(FrameStrip, RewindShowsTheFirstFrameAgain) {
  const StripCase& c = kStripCases[1];
  QImage strip = MakeStrip(c.size, c.frames, c.paint);
  FrameStrip frames(strip, c.frames);
  EXPECT_TRUE(frames.rewind().isEmpty()) << "already on the first frame";
  frames.advance();
  frames.advance();
  QImage before = frames.image().copy();
  QRegion changed = frames.rewind();
  EXPECT_EQ(frames.frame(), 0);
  EXPECT_EQ(frames.image(), FrameOf(strip, c.frames, 0));
  ExpectRegionCoversChanges(before, frames.image(), changed, "rewind");
}

TEST(FrameStrip, KeepsFarLessThanTheStripWhenFramesDifferInASmallPart) {
  // A 200 x 100 picture with a dot that moves: the strip holds 20 whole frames, the frames only
  // the first, the one shown, and the dots.
  QSize size(200, 100);
  QImage strip = MakeStrip(size, 20, [](int f, int x, int y) {
    return std::abs(x - 10 * f) < 3 && std::abs(y - 50) < 3 ? kInk : qRgba(250, 250, 250, 255);
  });
  FrameStrip frames(strip, 20);
  qsizetype patched = 0;
  for (int f = 0; f < 20; ++f) {
    for (const QRect& rect : frames.advance()) patched += qsizetype(rect.width()) * rect.height();
  }
  EXPECT_LT(patched, size.width() * size.height()) << "the steps together are smaller than a frame";
}

// The area that a step repaints on its own hides whatever lies under the picture, so every frame
// must be opaque all over it: not where the ground is see-through, nor where a later frame turns
// a pixel translucent. Changes outside it are repainted with what lies under them.
TEST(FrameStrip, TheChangingAreaIsOpaqueInEveryFrame) {
  const QRgb kGround = qRgba(250, 250, 250, 255);
  auto dot = [](int f, int x, int y) { return std::abs(x - 4 - 3 * f) < 2 && std::abs(y - 6) < 2; };
  struct Case {
    const char* name;
    Painter paint;
    bool hasArea;
    bool holdsEveryChange;
  };
  const Case cases[] = {
      {"a dot crossing an opaque ground",
       [&](int f, int x, int y) { return dot(f, x, y) ? kInk : kGround; }, true, true},
      {"a dot crossing a see-through ground",
       [&](int f, int x, int y) { return dot(f, x, y) ? kInk : kBlank; }, false, false},
      {"a dot that turns translucent on its way",
       [&](int f, int x, int y) {
         return dot(f, x, y) ? (f == 2 ? qRgba(10, 20, 40, 128) : kInk) : kGround;
       },
       true, false},
      {"a dot that leaves the opaque ground",
       [&](int f, int x, int y) { return dot(f, x, y) ? kInk
                                         : x < 9      ? kGround
                                                      : kBlank; }, true,
       false},
      {"nothing changes", [&](int, int, int) { return kGround; }, false, false},
  };
  const int kFrames = 3;
  for (const Case& c : cases) {
    QImage strip = MakeStrip({20, 12}, kFrames, c.paint);
    FrameStrip frames(strip, kFrames);
    const QRect area = frames.opaqueChangingArea();
    ASSERT_EQ(!area.isEmpty(), c.hasArea) << c.name;
    if (!c.hasArea) continue;
    EXPECT_TRUE(QRect(QPoint(0, 0), frames.frameSize()).contains(area)) << c.name;
    bool heldEveryChange = true;
    for (int step = 1; step <= kFrames; ++step) {
      std::string where = std::string(c.name) + " frame " + std::to_string(step % kFrames);
      heldEveryChange = area.contains(frames.advance().boundingRect()) && heldEveryChange;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
          ASSERT_EQ(qAlpha(frames.image().pixel(x, y)), 255) << where << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(heldEveryChange, c.holdsEveryChange) << c.name;
  }
}

// A picture held for several frames is waited through in one: from every frame, the count of
// steps to the next frame that looks different, round the end of the strip as well.
TEST(FrameStrip, TellsHowManyStepsOnThePictureNextChanges) {
  struct Case {
    const char* frames;  // one letter a frame: equal letters, equal pictures
    std::vector<int> stepsFrom;
  };
  const Case cases[] = {
      {"AAABBB", {3, 2, 1, 3, 2, 1}},
      {"ABBA", {1, 2, 1, 2}},
      {"ABCD", {1, 1, 1, 1}},
      {"AAAA", {0, 0, 0, 0}},
      {"A", {0}},
  };
  for (const Case& c : cases) {
    const int count = int(std::strlen(c.frames));
    QImage strip = MakeStrip(
        {5, 4}, count, [&](int f, int x, int) { return x == c.frames[f] - 'A' ? kInk : kBlank; });
    FrameStrip frames(strip, count);
    for (int f = 0; f < count; ++f) {
      ASSERT_EQ(frames.frame(), f);
      EXPECT_EQ(frames.stepsToNextChange(), c.stepsFrom[size_t(f)])
          << c.frames << " from frame " << f;
      frames.advance();
    }
  }
  EXPECT_EQ(FrameStrip(QImage(), 3).stepsToNextChange(), 0) << "a broken strip";
}

TEST(FrameStrip, ABrokenStripIsAnEmptyAnimation) {
  FrameStrip frames(QImage(), 5);
  EXPECT_TRUE(frames.image().isNull());
  EXPECT_TRUE(frames.advance().isEmpty());
  EXPECT_TRUE(frames.rewind().isEmpty());
}

}  // namespace
}  // namespace tandrel::desktop
