// What a screen reader learns about the layout's widgets beyond Qt's own: a slider that counts
// in the layout's unit (seconds, not steps) and says its value with that unit, and pictures that
// are only decoration, which it passes over.
#include "qt_accessibility.h"

#include "qt_internal.h"
#include "qt_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QSlider>

#include <cmath>

namespace tandrel::desktop {
namespace {

double ScaleOf(const QSlider* slider) {
  double scale = slider->property(kScaleProperty).toDouble();
  return scale > 0 ? scale : 1.0;
}

class ScaledSlider : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ScaledSlider(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      QString format = slider()->property(kValueTextProperty).toString();
      QString number = QString::number(currentValue().toDouble(), 'f', 2);
      return format.isEmpty() ? number : format.arg(number);
    }
    return QAccessibleWidget::text(kind);
  }

  QVariant currentValue() const override { return slider()->value() / ScaleOf(slider()); }
  void setCurrentValue(const QVariant& value) override {
    slider()->setValue(int(std::lround(value.toDouble() * ScaleOf(slider()))));
  }
  QVariant maximumValue() const override { return slider()->maximum() / ScaleOf(slider()); }
  QVariant minimumValue() const override { return slider()->minimum() / ScaleOf(slider()); }
  QVariant minimumStepSize() const override { return slider()->singleStep() / ScaleOf(slider()); }

 private:
  QSlider* slider() const { return static_cast<QSlider*>(widget()); }
};

// The child widgets a screen reader may reach: not the areas that only paint a picture.
QList<QWidget*> ReachableChildren(const QWidget* widget) {
  QList<QWidget*> reachable;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child != nullptr && !child->isWindow() && dynamic_cast<ChangingArea*>(child) == nullptr) {
      reachable.append(child);
    }
  }
  return reachable;
}

// A picture that says nothing: no name, no description, never focused, and not shown to a
// screen reader, which passes over what is not visible. The area that its animation repaints is
// none of its children; a picture inside it (the eye in its box) is.
class Decoration : public QAccessibleWidget {
 public:
  explicit Decoration(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QString text(QAccessible::Text) const override { return {}; }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = false;
    state.invisible = true;
    return state;
  }
  int childCount() const override { return int(ReachableChildren(widget()).size()); }
  QAccessibleInterface* child(int index) const override {
    QList<QWidget*> children = ReachableChildren(widget());
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return int(ReachableChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  // A changing area says nothing either, should a screen reader come to it by an event.
  if (widget->property(kDecorationProperty).toBool() || dynamic_cast<ChangingArea*>(widget)) {
    return new Decoration(widget);
  }
  // A strip of frames is a picture too, though its label holds none.
  if (auto* animated = dynamic_cast<AnimatedImage*>(widget); animated && animated->isStrip()) {
    return new QAccessibleWidget(widget, QAccessible::Graphic);
  }
  auto* slider = qobject_cast<QSlider*>(widget);
  if (slider != nullptr && slider->property(kScaleProperty).isValid()) {
    return new ScaledSlider(slider);
  }
  return nullptr;
}

}  // namespace

void RenewAccessible(QWidget* widget) {
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made == nullptr || dynamic_cast<ScaledSlider*>(made) || dynamic_cast<Decoration*>(made)) {
    return;
  }
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

}  // namespace tandrel::desktop
