// Widgets the seam needs and Qt Widgets lacks: a spinner, a picture that animates through the
// frames of a strip, a box with rounded corners and a button drawn as a link. The last two paint
// what a style sheet would, without Qt's style-sheet engine in every paint and in memory.
#pragma once

#include "tandrel/desktop/frame_strip.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tandrel::desktop {

// The spinner of a progress indicator: shown and turning only while animating, as a spinner that
// is not displayed when stopped.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent);
  void setSpinning(bool spinning);
  bool isSpinning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

// How a box is drawn: filled with a palette colour, ringed by a border in a palette colour or,
// where the colour says something of its own (a warning), a fixed one.
struct BoxLook {
  QPalette::ColorRole fill = QPalette::Base;
  std::optional<QPalette::ColorRole> borderRole;
  QColor borderColour;
  qreal borderWidth = 0;
  qreal cornerRadius = 0;
};

class RoundedBox : public QFrame {
 public:
  RoundedBox(QWidget* parent, const BoxLook& look);
  const BoxLook& look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BoxLook look_;
};

// A push button drawn as a link: its text in the palette's link colour, aligned right; with the
// focus, underlined and ringed in the highlight colour.
class LinkButton : public QPushButton {
 public:
  LinkButton(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The area of an animated picture's frames that changes, where every frame is opaque. It paints
// every pixel it covers, so Qt paints nothing under it when a step changes pixels there. It only
// paints: input goes to the picture, and assistive technologies pass over it.
class ChangingArea : public QWidget {
 public:
  // `area` is in the frame's coordinates.
  ChangingArea(QWidget* picture, const FrameStrip& strip, QRect area);
  QRect area() const { return area_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const FrameStrip& strip_;
  QRect area_;
};

// A picture: one pixmap, or a horizontal strip of equal frames shown one after another while
// animating. A still strip shows its first frame. The timer runs only while animating and shown,
// and wakes only for frames that change the picture: frame() tells the last of those shown.
// A strip is painted by the widget itself, and a step repaints only the pixels that change. Where
// the frames change they are often opaque: that area is a ChangingArea, so that a step does not
// repaint what lies under the picture as well (a frame, its border, a text).
class AnimatedImage : public QLabel {
 public:
  AnimatedImage(QWidget* parent, const QPixmap& picture, int frames, int frameMilliseconds);
  void setAnimating(bool animating);
  bool isAnimating() const { return animating_; }
  int frame() const { return strip_ ? strip_->frame() : 0; }
  bool isStrip() const { return strip_ != nullptr; }
  // A strip's: the size of a frame, as a label's is that of its picture.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect frameRect() const;
  void placeChangingArea();
  void repaintFrame(const QRegion& changed);
  void updateTimer();
  void startStep();

  std::unique_ptr<FrameStrip> strip_;     // none for a single picture, which QLabel shows
  ChangingArea* changingArea_ = nullptr;  // a child; none where the frames change see-through
  bool animating_ = false;
  int frameMilliseconds_ = 0;
  int stepsDue_ = 0;  // the steps to take when the timer fires
  QTimer timer_{this};
};

}  // namespace tandrel::desktop
