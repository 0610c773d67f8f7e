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

}  // namespace

FrameStrip::FrameStrip(const QImage& strip, int frames) {
  frames = std::max(1, frames);
  const QImage pixels = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QSize size(pixels.width() / frames, pixels.height());
  // Frames are compared in place in the strip: no copy of a whole frame is made but the first,
  // so loading does not leave the heap fragmented by frames that are thrown away at once.
  auto frameAt = [&](int i) { return QRect(QPoint(i * size.width(), 0), size); };
  steps_.reserve(size_t(frames));
  for (int i = 0; i < frames; ++i) {
    steps_.push_back(difference(pixels, frameAt((i + frames - 1) % frames), frameAt(i)));
  }
  first_ = pixels.copy(frameAt(0));
  current_ = first_.copy();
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

QRegion FrameStrip::rewind() {
  if (frame_ == 0 || current_.isNull()) return {};
  frame_ = 0;
  std::memcpy(current_.bits(), first_.constBits(), size_t(first_.sizeInBytes()));
  return QRegion(current_.rect());
}

}  // namespace tandrel::desktop
