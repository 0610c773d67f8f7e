// Layouts in the Qt Designer format (.ui) on Qt Widgets. The layout's views, objects, outlets and
// actions are made and connected as on every desktop (LoadedLayout); this file only makes the
// widget that shows each view, by the widget class the layout names, and sends the user's input
// on it back to the view.
#include "qt_accessibility.h"
#include "qt_internal.h"
#include "qt_widgets.h"

#include <tandrel/desktop/qt_desktop.h>

#include <AppKit/NSControl.h>

#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

namespace tandrel::desktop {
namespace {

using tandrel::ui::LoadedLayout;
using tandrel::ui::Node;
using tandrel::ui::Property;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QRect PlaceOf(const Node& node) {
  tandrel::ui::Rect place = node.geometry();
  return QRect(place.x, place.y, place.width, place.height);
}

QFont FontOf(const tandrel::ui::Font& font) {
  QFont made;
  if (font.pointSize && *font.pointSize > 0) made.setPointSize(*font.pointSize);
  if (font.bold) made.setBold(*font.bold);
  if (font.italic) made.setItalic(*font.italic);
  return made;
}

// A palette colour by its name in a layout: "base", "mid", "text", "link"…
std::optional<QPalette::ColorRole> PaletteRoleOf(std::string_view name) {
  static const std::map<std::string_view, QPalette::ColorRole> roles = {
      {"window", QPalette::Window},
      {"windowText", QPalette::WindowText},
      {"base", QPalette::Base},
      {"alternateBase", QPalette::AlternateBase},
      {"text", QPalette::Text},
      {"button", QPalette::Button},
      {"buttonText", QPalette::ButtonText},
      {"light", QPalette::Light},
      {"mid", QPalette::Mid},
      {"dark", QPalette::Dark},
      {"highlight", QPalette::Highlight},
      {"link", QPalette::Link},
  };
  auto found = roles.find(name);
  if (found == roles.end()) return std::nullopt;
  return found->second;
}

Qt::Alignment AlignmentOf(const std::string& text) {
  Qt::Alignment alignment;
  const std::pair<const char*, Qt::AlignmentFlag> names[] = {
      {"Qt::AlignLeft", Qt::AlignLeft},       {"Qt::AlignRight", Qt::AlignRight},
      {"Qt::AlignHCenter", Qt::AlignHCenter}, {"Qt::AlignTop", Qt::AlignTop},
      {"Qt::AlignBottom", Qt::AlignBottom},   {"Qt::AlignVCenter", Qt::AlignVCenter},
      {"Qt::AlignCenter", Qt::AlignCenter}};
  for (const auto& [name, flag] : names) {
    if (text.find(name) != std::string::npos) alignment |= flag;
  }
  return alignment;
}

// Sends the slider's action when the mouse button that moved it without a drag (a click on the
// groove) is let go: the controller saves on the event without pressure.
class SliderReleaseWatcher : public QObject {
 public:
  SliderReleaseWatcher(QSlider* widget, NSSlider* slider) : QObject(widget), slider_(slider) {
    widget->installEventFilter(this);
  }
  bool pending = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && pending) {
      pending = false;
      slider_->sendAction();
    }
    return false;
  }

 private:
  NSSlider* slider_;
};

// What a widget builder has at hand: the node, what the layout made of it, the widget of its
// superview, the folder of the layout's pictures, and where to say why it cannot build.
struct WidgetPlace {
  const Node& node;
  NSObject& made;
  QWidget* parent;
  const std::string& folder;
  std::string& error;

  QWidget* fail(const std::string& message) {
    if (error.empty()) error = message;
    return nullptr;
  }

  // The palette colour the property names; none, with the error said, when it names none.
  std::optional<QPalette::ColorRole> paletteRole(const Property& property) {
    auto role = PaletteRoleOf(property.text);
    if (!role) fail(node.name + ": no palette colour " + property.text);
    return role;
  }
};

// --- the widget builders, one per widget class of the layout

QWidget* MakeWidget(WidgetPlace& at) {
  return new QWidget(at.parent);
}

// A frame with a border or round corners is a box drawn by hand: its border is a palette colour
// or, for a colour that means something (a warning), a fixed one.
QWidget* MakeFrame(WidgetPlace& at) {
  const Property* border = at.node.property("tandrelBorder");
  if (border == nullptr && at.node.property("tandrelCornerRadius") == nullptr) {
    return new QFrame(at.parent);
  }
  BoxLook look;
  if (const Property* fill = at.node.property("tandrelFill")) {
    auto role = at.paletteRole(*fill);
    if (!role) return nullptr;
    look.fill = *role;
  }
  if (border != nullptr) {
    look.borderRole = PaletteRoleOf(border->text);
    if (!look.borderRole) look.borderColour = QColor::fromString(Q(border->text));
    if (!look.borderRole && !look.borderColour.isValid()) {
      return at.fail(at.node.name + ": no colour " + border->text);
    }
    look.borderWidth = std::clamp(at.node.number("tandrelBorderWidth", 1), 0.0, 16.0);
  }
  look.cornerRadius = std::clamp(at.node.number("tandrelCornerRadius", 0), 0.0, 64.0);
  return new RoundedBox(at.parent, look);
}

QWidget* MakeGroupBox(WidgetPlace& at) {
  return new QGroupBox(Q(at.node.text("title")), at.parent);
}

// Read as an image: QPixmap's own loading would also keep every picture in the global pixmap
// cache, the preview's whole strip of frames with it, for as long as the window is open. The
// format is the one the file's name gives, not guessed: guessing loads every image plugin of Qt
// (and what they link) into the window, to ask each whether it reads the file.
QImage ReadPicture(const QString& path) {
  QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QWidget* MakeImage(WidgetPlace& at) {
  std::string file = at.node.text("pixmap");
  QPixmap picture = QPixmap::fromImage(ReadPicture(Q(at.folder + "/" + file)));
  if (picture.isNull()) return at.fail(at.node.name + ": no picture " + file);
  auto* image = new AnimatedImage(
      at.parent, picture, tandrel::ui::Whole(at.node.number("frames", 1), 1, 1000),
      tandrel::ui::Whole(at.node.number("frameInterval", 100), 10, 60000));
  image->setScaledContents(at.node.flag("scaledContents", false));
  image->setAlignment(Qt::AlignCenter);
  return image;
}

QWidget* MakeLabel(WidgetPlace& at) {
  if (at.node.property("pixmap")) return MakeImage(at);
  auto* label = new QLabel(at.parent);
  label->setWordWrap(at.node.flag("wordWrap", false));
  if (const Property* p = at.node.property("alignment")) label->setAlignment(AlignmentOf(p->text));
  if (at.node.flag("openExternalLinks", false)) label->setOpenExternalLinks(true);
  bool rich = at.node.text("textFormat").find("RichText") != std::string::npos;
  label->setTextFormat(rich ? Qt::RichText : Qt::AutoText);
  return label;
}

QWidget* MakeLineEdit(WidgetPlace& at) {
  auto* field = dynamic_cast<NSTextField*>(&at.made);
  if (field == nullptr) return at.fail(at.node.name + ": a line edit shows a text field");
  auto* edit = new QLineEdit(at.parent);
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [field, edit] {
    field->setStringValue(edit->text().toStdString());
    field->sendAction();
  });
  return edit;
}

QWidget* MakePushButton(WidgetPlace& at) {
  auto* control = dynamic_cast<NSControl*>(&at.made);
  if (control == nullptr) return at.fail(at.node.name + ": a push button shows a control");
  const QString text = Q(at.node.text("text"));
  auto* button = at.node.flag("tandrelLink", false) ? new LinkButton(text, at.parent)
                                                    : new QPushButton(text, at.parent);
  button->setFlat(button->isFlat() || at.node.flag("flat", false));
  button->setDefault(at.node.flag("default", false));
  QObject::connect(button, &QAbstractButton::clicked, button, [control] { control->sendAction(); });
  return button;
}

QWidget* MakeSlider(WidgetPlace& at) {
  auto* slider = dynamic_cast<NSSlider*>(&at.made);
  if (slider == nullptr) return at.fail(at.node.name + ": a slider widget shows a slider");
  double scale = tandrel::ui::SliderScale(at.node);
  bool continuous = at.node.flag("continuous", true);
  auto* qslider = new QSlider(Qt::Horizontal, at.parent);
  qslider->setProperty(kScaleProperty, scale);
  qslider->setRange(int(std::lround(slider->minValue() * scale)),
                    int(std::lround(slider->maxValue() * scale)));
  qslider->setSingleStep(
      tandrel::ui::Whole(at.node.number("singleStep", 1), 1, tandrel::ui::kLargestSteps));
  qslider->setPageStep(
      tandrel::ui::Whole(at.node.number("pageStep", 10), 1, tandrel::ui::kLargestSteps));
  if (at.node.property("tickInterval")) {
    qslider->setTickInterval(
        tandrel::ui::Whole(at.node.number("tickInterval", 0), 0, tandrel::ui::kLargestSteps));
    qslider->setTickPosition(QSlider::TicksBelow);
  }
  auto* watcher = new SliderReleaseWatcher(qslider, slider);
  QObject::connect(qslider, &QSlider::valueChanged, qslider,
                   [slider, qslider, scale, continuous, watcher](int value) {
                     slider->setDoubleValue(value / scale);
                     if (qslider->isSliderDown()) {
                       if (continuous) slider->sendAction();
                     } else if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
                       // A click on the groove: the text follows, the value is sent on release.
                       if (continuous) slider->sendAction();
                       watcher->pending = true;
                     } else {
                       slider->sendAction();
                     }
                   });
  QObject::connect(qslider, &QSlider::sliderReleased, qslider, [slider, watcher] {
    watcher->pending = false;
    slider->sendAction();
  });
  return qslider;
}

QWidget* MakeProgressBar(WidgetPlace& at) {
  return new Spinner(at.parent);
}

// A cell of its matrix: the matrix's widget shows the selection (by tag), and a click on the
// radio button is a click on the cell.
QWidget* MakeRadioButton(WidgetPlace& at) {
  auto* cell = dynamic_cast<NSButtonCell*>(&at.made);
  if (cell == nullptr) return at.fail(at.node.name + ": a radio button shows a cell");
  auto* radio = new QRadioButton(Q(at.node.text("text")), at.parent);
  radio->setGeometry(PlaceOf(at.node));
  radio->setProperty(kTagProperty, qlonglong(cell->tag()));
  QObject::connect(radio, &QAbstractButton::clicked, radio, [cell] { cell->performClick(); });
  return radio;
}

using WidgetBuilder = QWidget* (*)(WidgetPlace& at);

const std::map<std::string, WidgetBuilder, std::less<>>& WidgetBuilders() {
  static const std::map<std::string, WidgetBuilder, std::less<>> builders = {
      {"QWidget", MakeWidget},           {"QFrame", MakeFrame},
      {"QGroupBox", MakeGroupBox},       {"QLabel", MakeLabel},
      {"QLineEdit", MakeLineEdit},       {"QPushButton", MakePushButton},
      {"QSlider", MakeSlider},           {"QProgressBar", MakeProgressBar},
      {"QRadioButton", MakeRadioButton},
  };
  return builders;
}

}  // namespace

struct Nib::Parts {
  std::unique_ptr<LoadedLayout> layout;
  std::map<std::string, QPointer<QWidget>> widgets;
  std::vector<std::pair<QPointer<QWidget>, std::string>> buddies;
  QPointer<QWidget> topWidget;

  ~Parts() {
    if (!layout) return;
    // The layout's controllers go first: their timers look at the views.
    layout->releaseMadeObjects();
    for (const auto& view : layout->views()) Unbind(view.get());
    delete topWidget.data();
    layout.reset();
  }

  // Makes the widget of `node` and of all it holds. Objects made by name have none.
  bool makeWidgets(const LoadedLayout& made, const Node& node, QWidget* parent,
                   std::string& error) {
    auto builder = WidgetBuilders().find(node.className);
    if (builder == WidgetBuilders().end()) return true;
    NSObject* object = made.objectFor(node);
    if (object == nullptr) return true;  // not made: the layout stopped before it
    WidgetPlace place{node, *object, parent, made.folder(), error};
    QWidget* widget = builder->second(place);
    if (widget == nullptr) return false;
    if (!applyCommon(place, widget)) return false;
    if (topWidget.isNull()) topWidget = widget;
    auto* view = dynamic_cast<NSView*>(object);
    if (view == nullptr) return true;  // a cell: its matrix's widget shows it
    for (const auto& child : node.children) {
      if (!makeWidgets(made, *child, widget, error)) return false;
    }
    Bind(view, widget);
    return true;
  }

  bool applyCommon(WidgetPlace& at, QWidget* widget) {
    const Node& node = at.node;
    widget->setObjectName(Q(node.name));
    if (const Property* p = node.property("styleSheet")) widget->setStyleSheet(Q(p->text));
    // Colours by palette role, so that they follow the desktop's palette (dark, high contrast).
    if (const Property* p = node.property("tandrelTextRole")) {
      auto role = at.paletteRole(*p);
      if (!role) return false;
      widget->setForegroundRole(*role);
    }
    // A box fills itself inside its round corners.
    if (const Property* p = node.property("tandrelFill");
        p != nullptr && dynamic_cast<RoundedBox*>(widget) == nullptr) {
      auto role = at.paletteRole(*p);
      if (!role) return false;
      widget->setBackgroundRole(*role);
      widget->setAutoFillBackground(true);
    }
    if (const Property* p = node.property("font")) widget->setFont(FontOf(p->font));
    if (const Property* p = node.property("toolTip")) widget->setToolTip(Q(p->text));
    if (const Property* p = node.property("cursor")) {
      if (p->text.find("PointingHand") != std::string::npos)
        widget->setCursor(Qt::PointingHandCursor);
    }
    if (const Property* p = node.property("accessibleName")) {
      widget->setAccessibleName(Q(p->text));
    }
    if (const Property* p = node.property("accessibleDescription")) {
      widget->setAccessibleDescription(Q(p->text));
    }
    for (const char* key : {kSuffixProperty, kValueTextProperty}) {
      if (const Property* p = node.property(key)) widget->setProperty(key, Q(p->text));
    }
    if (node.flag(kDecorationProperty, false)) {
      widget->setProperty(kDecorationProperty, true);
      widget->setFocusPolicy(Qt::NoFocus);
    }
    RenewAccessible(widget);
    if (const Property* p = node.property("buddy")) buddies.emplace_back(widget, p->text);
    widgets[node.name] = widget;
    return true;
  }

  // A label's mnemonic gives the focus to the widget it names.
  bool connectBuddies(std::string& error) {
    for (const auto& [widget, name] : buddies) {
      if (widget.isNull()) continue;
      auto* label = qobject_cast<QLabel*>(widget.data());
      auto buddy = widgets.find(name);
      if (label == nullptr) {
        error = widget->objectName().toStdString() + ": only a label has a buddy";
        return false;
      }
      if (buddy == widgets.end() || buddy->second.isNull()) {
        error = widget->objectName().toStdString() + ".buddy: no widget " + name;
        return false;
      }
      label->setBuddy(buddy->second);
    }
    return true;
  }
};

Nib::Nib(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Nib::~Nib() = default;

Result<std::unique_ptr<Nib>> Nib::load(const std::string& path, NSObject* owner, NSBundle* bundle) {
  // Whatever step refuses the layout, the parts go in order: widgets before the views they show.
  auto parts = std::make_unique<Parts>();
  std::string problem;
  parts->layout = LoadedLayout::make(path, bundle, &problem);
  if (!parts->layout) return Error{ErrorCode::unparsable, problem};
  if (!parts->makeWidgets(*parts->layout, *parts->layout->layout().root, nullptr, problem) ||
      !parts->connectBuddies(problem)) {
    return Error{ErrorCode::unparsable, path + ": " + problem};
  }
  if (!parts->layout->connect(owner, &problem)) return Error{ErrorCode::unparsable, problem};
  return std::unique_ptr<Nib>(new Nib(std::move(parts)));
}

NSView* Nib::mainView() const {
  return parts_->layout->mainView();
}

QWidget* Nib::mainWidget() const {
  return parts_->topWidget.data();
}

NSView* Nib::viewNamed(const std::string& name) const {
  return parts_->layout->viewNamed(name);
}

}  // namespace tandrel::desktop
