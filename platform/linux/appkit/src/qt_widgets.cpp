#include "qt_widgets.h"

#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tandrel::desktop {

namespace {
constexpr int kSpokes = 12;
}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(1000 / kSpokes);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QWidget::setVisible(false);
}

void Spinner::setSpinning(bool spinning) {
  if (spinning == timer_.isActive()) return;
  if (spinning) {
    timer_.start();
  } else {
    timer_.stop();
  }
  setVisible(spinning);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  double size = std::min(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  QColor colour = palette().color(QPalette::WindowText);
  QPen pen(colour, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is darkest; the ones behind it fade.
    int age = (step_ - i + kSpokes) % kSpokes;
    colour.setAlphaF(1.0 - 0.8 * age / double(kSpokes - 1));
    pen.setColor(colour);
    painter.setPen(pen);
    painter.save();
    painter.rotate(i * 360.0 / kSpokes);
    painter.drawLine(QPointF(0, -size * 0.25), QPointF(0, -size * 0.45));
    painter.restore();
  }
}

RoundedBox::RoundedBox(QWidget* parent, const BoxLook& look) : QFrame(parent), look_(look) {}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal half = look_.borderWidth / 2;
  const QColor border = look_.borderRole ? palette().color(*look_.borderRole) : look_.borderColour;
  painter.setPen(look_.borderWidth > 0 ? QPen(border, look_.borderWidth) : QPen(Qt::NoPen));
  painter.setBrush(palette().color(look_.fill));
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), look_.cornerRadius,
                          look_.cornerRadius);
}

namespace {
constexpr int kLinkPadding = 4;
}  // namespace

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setForegroundRole(QPalette::Link);
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (hasFocus()) {
    painter.setPen(palette().color(QPalette::Highlight));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  QFont underlined = font();
  underlined.setUnderline(hasFocus());
  painter.setFont(underlined);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Link));
  const int inset = 1 + kLinkPadding;
  painter.drawText(rect().adjusted(inset, 0, -inset, 0),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
}

ChangingArea::ChangingArea(QWidget* picture, const FrameStrip& strip, QRect area)
    : QWidget(picture), strip_(strip), area_(area) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void ChangingArea::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QRect target = event->rect();
  painter.drawImage(target, strip_.image(), target.translated(area_.topLeft()));
}

AnimatedImage::AnimatedImage(QWidget* parent, const QPixmap& picture, int frames,
                             int frameMilliseconds)
    : QLabel(parent) {
  if (frames <= 1 || picture.isNull()) {
    setPixmap(picture);
    return;
  }
  // The label holds no picture: it would share the frame shown until the first step changed
  // it, and then keep a copy of the first frame that is never drawn. The widget tells its size
  // itself, and assistive technologies learn that it is a graphic from the accessibility layer.
  strip_ = std::make_unique<FrameStrip>(picture.toImage(), frames);
  if (QRect area = strip_->opaqueChangingArea(); !area.isEmpty()) {
    changingArea_ = new ChangingArea(this, *strip_, area);
    placeChangingArea();
  }
  frameMilliseconds_ = std::max(16, frameMilliseconds);
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    QRegion changed;
    for (int step = 0; step < stepsDue_; ++step) changed += strip_->advance();
    repaintFrame(changed);
    startStep();
  });
}

QSize AnimatedImage::sizeHint() const {
  if (!strip_) return QLabel::sizeHint();
  const QMargins around = contentsMargins();
  const QSize contents = strip_->frameSize() + QSize(2 * margin(), 2 * margin());
  return (contents + QSize(around.left() + around.right(), around.top() + around.bottom()))
      .expandedTo(minimumSize());
}

QSize AnimatedImage::minimumSizeHint() const {
  return strip_ ? sizeHint() : QLabel::minimumSizeHint();
}

void AnimatedImage::setAnimating(bool animating) {
  if (animating == animating_) return;
  animating_ = animating;
  if (!animating && strip_) repaintFrame(strip_->rewind());
  updateTimer();
}

void AnimatedImage::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  placeChangingArea();
  updateTimer();
}

void AnimatedImage::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  updateTimer();
}

void AnimatedImage::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  placeChangingArea();
}

// Over its pixels in the frame as placed now; hidden while the frame is scaled, where a changed
// pixel spreads over its neighbours.
void AnimatedImage::placeChangingArea() {
  if (changingArea_ == nullptr) return;
  QRect target = frameRect();
  if (target.size() != strip_->frameSize()) {
    changingArea_->hide();
    return;
  }
  changingArea_->setGeometry(changingArea_->area().translated(target.topLeft()));
  changingArea_->show();
}

// Where the frame lies in the widget: the whole widget when scaled, else placed as the label's
// alignment places a picture.
QRect AnimatedImage::frameRect() const {
  QRect area = contentsRect();
  if (hasScaledContents()) return area;
  return QStyle::alignedRect(layoutDirection(), alignment(), strip_->frameSize(), area);
}

void AnimatedImage::repaintFrame(const QRegion& changed) {
  if (changed.isEmpty()) return;
  QRect target = frameRect();
  if (target.size() != strip_->frameSize()) {
    update(target);  // scaled: a changed pixel spreads over its neighbours
    return;
  }
  QRegion rest = changed;
  if (changingArea_ != nullptr && changingArea_->isVisible()) {
    const QRect area = changingArea_->area();
    QRegion inside = changed & area;
    if (!inside.isEmpty()) changingArea_->update(inside.translated(-area.topLeft()));
    rest -= area;
  }
  if (!rest.isEmpty()) update(rest.translated(target.topLeft()));
}

void AnimatedImage::paintEvent(QPaintEvent* event) {
  if (!strip_) {
    QLabel::paintEvent(event);
    return;
  }
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.drawImage(frameRect(), strip_->image());
}

void AnimatedImage::updateTimer() {
  bool run = animating_ && strip_ && isVisible();
  if (run && !timer_.isActive()) startStep();
  if (!run) timer_.stop();
}

// Frames that repeat the one before are waited through in one: the window wakes for the steps
// that change the picture only (the preview holds its pictures for several frames, and waking
// the window costs more than painting a step).
// A strip whose frames are all alike never wakes.
void AnimatedImage::startStep() {
  stepsDue_ = strip_->stepsToNextChange();
  if (stepsDue_ > 0) timer_.start(stepsDue_ * frameMilliseconds_);
}

}  // namespace tandrel::desktop
