// The frames of an animated picture, kept as the frame shown and, for each step, only the pixels
// that change. An animation whose frames differ in a small part (a pointer, a ring, a menu) then
// costs a fraction of the whole strip in memory, and each step repaints only what changed.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <vector>

namespace tandrel::desktop {

class FrameStrip {
 public:
  // `strip` holds `frames` frames of equal width side by side; a strip whose width does not
  // divide by `frames` leaves the remainder out.
  FrameStrip(const QImage& strip, int frames);

  int frames() const { return int(steps_.size()); }
  int frame() const { return frame_; }
  QSize frameSize() const { return current_.size(); }
  // The frame shown now, whole.
  const QImage& image() const { return current_; }

  // On to the next frame, from the last back to the first. Returns the part that changed, in
  // the frame's coordinates: empty when the two frames are the same.
  QRegion advance();
  // Back to the first frame. Returns the part that changed.
  QRegion rewind();
  // How many steps on from the frame shown the picture next changes: 1 when the next frame
  // differs, more across frames that repeat the one before them. 0 when no frame differs.
  int stepsToNextChange() const;

  // The largest rectangle where frames differ and every frame is opaque: what a step repaints
  // there covers whatever lies under the picture. Empty when there is none.
  QRect opaqueChangingArea() const { return opaqueChangingArea_; }

 private:
  // Pixels that replace those of the frame before, at their place in the frame.
  struct Patch {
    QPoint at;
    QImage pixels;
  };
  using Step = std::vector<Patch>;

  static Step difference(const QImage& strip, QRect from, QRect to);
  static QRegion regionOf(const Step& step);
  void apply(const Step& step);
  QRect findOpaqueChangingArea() const;

  QImage current_;
  QRect opaqueChangingArea_;
  std::vector<Step> steps_;  // steps_[i] turns frame i - 1 (the last, for i = 0) into frame i
  int frame_ = 0;
};

}  // namespace tandrel::desktop
