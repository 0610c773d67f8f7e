#include "tandrel/desktop/frame_strip.h"

#include <algorithm>
#include <cstring>

namespace tandrel::desktop {
namespace {

// Rows are compared in bands: one patch per band that changes, as wide as its changes. Thin
// enough that a moving pointer does not drag a tall empty box along, thick enough to keep the
// number of patches (and of rectangles to repaint) small.
constexpr int kBandRows = 8;

using Pixel = quint32;

const Pixel* Row(const QImage& image, int y) {
  return reinterpret_cast<const Pixel*>(image.constScanLine(y));
}

// The best rectangle of set cells in a `width` x `height` grid, by `better(candidate, best)`.
// Every rectangle that cannot grow is a candidate: row by row, the cells set above each column
// make a histogram, and a stack of rising columns finds its rectangles.
template <class Better>
QRect BestRectangle(const std::vector<char>& set, int width, int height, Better better) {
  std::vector<int> above(size_t(width) + 1, 0);  // a last column of 0 empties the stack
  std::vector<int> rising;
  QRect best;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      above[size_t(x)] = set[size_t(y) * size_t(width) + size_t(x)] ? above[size_t(x)] + 1 : 0;
    }
    rising.clear();
    for (int x = 0; x <= width; ++x) {
      while (!rising.empty() && above[size_t(rising.back())] >= above[size_t(x)]) {
        const int tall = above[size_t(rising.back())];
        rising.pop_back();
        const int left = rising.empty() ? 0 : rising.back() + 1;
        const QRect candidate(left, y - tall + 1, x - left, tall);
        if (tall > 0 && better(candidate, best)) best = candidate;
      }
      rising.push_back(x);
    }
  }
  return best;
}

}  // namespace

FrameStrip::FrameStrip(const QImage& strip, int frames) {
  frames = std::max(1, frames);
  const QImage pixels = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QSize size(pixels.width() / frames, pixels.height());
  // Frames are compared in place in the strip: no copy of a whole frame is made but the one
  // shown, so loading does not leave the heap fragmented by frames that are thrown away at once.
  auto frameAt = [&](int i) { return QRect(QPoint(i * size.width(), 0), size); };
  steps_.reserve(size_t(frames));
  for (int i = 0; i < frames; ++i) {
    steps_.push_back(difference(pixels, frameAt((i + frames - 1) % frames), frameAt(i)));
  }
  current_ = pixels.copy(frameAt(0));
  opaqueChangingArea_ = findOpaqueChangingArea();
}

FrameStrip::Step FrameStrip::difference(const QImage& strip, QRect from, QRect to) {
  Step step;
  const int width = to.width();
  for (int top = 0; top < to.height(); top += kBandRows) {
    const int bottom = std::min(to.height(), top + kBandRows);
    int left = width;
    int right = -1;
    for (int y = top; y < bottom; ++y) {
      const Pixel* a = Row(strip, y) + from.x();
      const Pixel* b = Row(strip, y) + to.x();
      for (int x = 0; x < left; ++x) {
        if (a[x] != b[x]) {
          left = x;
          break;
        }
      }
      for (int x = width - 1; x > right; --x) {
        if (a[x] != b[x]) {
          right = x;
          break;
        }
      }
    }
    if (right < left) continue;
    step.push_back(
        {QPoint(left, top), strip.copy(to.x() + left, top, right - left + 1, bottom - top)});
  }
  return step;
}

QRegion FrameStrip::regionOf(const Step& step) {
  QRegion region;
  for (const Patch& patch : step) region += QRect(patch.at, patch.pixels.size());
  return region;
}

// Each frame is the first with the patches of the steps up to it laid over: a pixel is opaque in
// every frame when it is in the first and in every patch that covers it. Of the rectangles opaque
// in every frame, the one that holds the changes of the most steps whole is chosen, as a step with
// a change outside it repaints what lies under the picture too; then the largest.
QRect FrameStrip::findOpaqueChangingArea() const {
  QRect changing;
  for (const Step& step : steps_) changing |= regionOf(step).boundingRect();
  if (changing.isEmpty()) return {};
  const int width = changing.width();
  const int height = changing.height();
  std::vector<char> opaque(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const Pixel* row = Row(current_, changing.top() + y) + changing.left();
    for (int x = 0; x < width; ++x) {
      opaque[size_t(y) * size_t(width) + size_t(x)] = qAlpha(row[x]) == 255;
    }
  }
  std::vector<QRect> stepBounds;
  for (const Step& step : steps_) {
    if (!step.empty()) {
      stepBounds.push_back(regionOf(step).boundingRect().translated(-changing.topLeft()));
    }
    for (const Patch& patch : step) {
      for (int y = 0; y < patch.pixels.height(); ++y) {
        const Pixel* row = Row(patch.pixels, y);
        const int top = patch.at.y() + y - changing.top();
        for (int x = 0; x < patch.pixels.width(); ++x) {
          if (qAlpha(row[x]) != 255) {
            opaque[size_t(top) * size_t(width) + size_t(patch.at.x() + x - changing.left())] =
                false;
          }
        }
      }
    }
  }
  auto stepsHeld = [&](QRect area) {
    return std::count_if(stepBounds.begin(), stepBounds.end(),
                         [&](QRect bounds) { return area.contains(bounds); });
  };
  auto size = [](QRect area) { return qint64(area.width()) * area.height(); };
  auto better = [&](QRect candidate, QRect best) {
    if (best.isEmpty()) return true;
    const auto held = stepsHeld(candidate);
    const auto heldByBest = stepsHeld(best);
    return held != heldByBest ? held > heldByBest : size(candidate) > size(best);
  };
  return BestRectangle(opaque, width, height, better).translated(changing.topLeft());
}

void FrameStrip::apply(const Step& step) {
  for (const Patch& patch : step) {
    const qsizetype bytes = qsizetype(patch.pixels.width()) * qsizetype(sizeof(Pixel));
    for (int y = 0; y < patch.pixels.height(); ++y) {
      auto* row = reinterpret_cast<Pixel*>(current_.scanLine(patch.at.y() + y));
      std::memcpy(row + patch.at.x(), patch.pixels.constScanLine(y), size_t(bytes));
    }
  }
}

QRegion FrameStrip::advance() {
  if (steps_.empty()) return {};
  frame_ = (frame_ + 1) % frames();
  const Step& step = steps_[size_t(frame_)];
  apply(step);
  return regionOf(step);
}

int FrameStrip::stepsToNextChange() const {
  for (int ahead = 1; ahead <= frames(); ++ahead) {
    if (!steps_[size_t((frame_ + ahead) % frames())].empty()) return ahead;
  }
  return 0;
}

// The steps on to the first frame, taken at once: they are small, and no copy of the first frame
// needs to be kept for this.
QRegion FrameStrip::rewind() {
  QRegion changed;
  while (frame_ != 0) changed += advance();
  return changed;
}

}  // namespace tandrel::desktop
