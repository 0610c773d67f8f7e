// Layouts in the Qt Designer format (.ui): absolutely placed widgets, each standing for one view
// of the seam, and connections that name the owner's actions. Objects of classes that are not
// widgets are made by name, and their dynamic properties name the objects their outlets hold.
// The layout's texts are translated by the bundle's string table of the layout's name, under
// "<widget>.<property>" (as "delayLabel.text"); the layout's own text is the default.
#include "qt_accessibility.h"
#include "qt_internal.h"
#include "qt_widgets.h"

#include <tandrel/appkit/qt_desktop.h>
#include <tandrel/appkit/ui_reader.h>

#include <AppKit/NSControl.h>
#include <AppKit/NSNibConnections.h>

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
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
#include <set>

namespace qt_desktop {
namespace {

using ui::Connection;
using ui::Node;
using ui::Property;

// The layout's numbers as the widgets take them: a number past an int's range has no int
// value, and not a number none at all.
constexpr int kLargest = 1 << 24;

// Returns `value` clamped to [low, high] when it is finite, and `otherwise` when it is NaN or
// infinite. For example, 1e30 with a high of kLargest gives 16777216, and NaN gives `otherwise`.
double Within(double value, double low, double high, double otherwise) {
  return std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}

// Clamps, then truncates toward zero, and a non-finite value gives `low`. For example, Whole(2.7,
// 1, 1000) is 2 and Whole(NaN, 10, 60000) is 10.
int Whole(double value, int low, int high) {
  return int(Within(value, low, high, low));
}

// Only what the layout sets overrides QFont's defaults, and a point size of zero or less is
// ignored.
QFont FontOf(const ui::Font& font) {
  QFont made;
  if (font.pointSize && *font.pointSize > 0) made.setPointSize(*font.pointSize);
  if (font.bold) made.setBold(*font.bold);
  if (font.italic) made.setItalic(*font.italic);
  return made;
}

// An action handler held by an object, for cells whose actions take a target and a method.
class ActionTrampoline : public NSObject {
 public:
  // Parts::trampolines owns the trampoline, so it lives as long as the Nib whose cell points at
  // it.
  explicit ActionTrampoline(NSActionHandler handler) : handler_(std::move(handler)) {}
  void fire(NSObject* sender) { handler_(sender); }

 private:
  NSActionHandler handler_;
};

// Sends the slider's action when the mouse button that moved it without a drag (a click on the
// groove) is let go: the controller saves on the event without pressure.
class SliderReleaseWatcher : public QObject {
 public:
  // Parented to the slider widget, so it is deleted with it, and it filters that widget's own
  // events.
  SliderReleaseWatcher(QSlider* widget, NSSlider* slider) : QObject(widget), slider_(slider) {
    widget->installEventFilter(this);
  }
  // Set when a groove click moved the value while the left button was down. It is cleared by the
  // release that sends the action, or by sliderReleased.
  bool pending = false;

 protected:
  // Returns false so the release still reaches the slider.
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

// Matches by substring, so "Qt::AlignLeft|Qt::AlignVCenter" yields both flags. Unknown names add
// nothing, and an empty result leaves Qt's default alignment.
Qt::Alignment AlignmentOf(const QString& text) {
  Qt::Alignment alignment;
  const std::pair<const char*, Qt::AlignmentFlag> names[] = {
      {"Qt::AlignLeft", Qt::AlignLeft},       {"Qt::AlignRight", Qt::AlignRight},
      {"Qt::AlignHCenter", Qt::AlignHCenter}, {"Qt::AlignTop", Qt::AlignTop},
      {"Qt::AlignBottom", Qt::AlignBottom},   {"Qt::AlignVCenter", Qt::AlignVCenter},
      {"Qt::AlignCenter", Qt::AlignCenter}};
  for (const auto& [name, flag] : names) {
    if (text.contains(QLatin1String(name))) alignment |= flag;
  }
  return alignment;
}

// Puts the bundle's translations of the texts that the user reads or hears in place of the
// layout's own, for the widget and all it holds.
void Translate(Node& node, const NSBundle& bundle, const std::string& table) {
  // Only these properties are translated. Each is looked up as "<node name>.<key>" with the
  // layout's text as the default, so a missing translation keeps that text.
  for (const char* key : {"text", "title", "toolTip", "accessibleName", "accessibleDescription",
                          kSuffixProperty, kValueTextProperty}) {
    auto found = node.properties.find(QString::fromLatin1(key));
    if (found == node.properties.end()) continue;
    std::string name = node.name.toStdString() + "." + key;
    found->second.text = QString::fromStdString(
        bundle.localizedStringForKey(name, found->second.text.toStdString(), table));
  }
  // Depth first, so every descendant's texts are translated before build reads them.
  for (const auto& child : node.children) Translate(*child, bundle, table);
}

}  // namespace

// The state of one load. build fills views, objects, byName, widgets, buddies and madeByName;
// connectBuddies and connect read them afterwards. The destructor tears them down in a fixed
// order.
struct Nib::Parts {
  // The absolute folder of the .ui file. Picture names in the layout are relative to it.
  std::string folder;
  NSObject* owner = nullptr;
  NSBundle* bundle = nullptr;
  std::vector<std::unique_ptr<NSView>> views;
  std::vector<std::unique_ptr<NSObject>> objects;  // made by name: controllers of the layout
  std::vector<std::unique_ptr<ActionTrampoline>> trampolines;
  // Every named node maps to its view, radio cell or made object. A later node with the same name
  // replaces an earlier one.
  std::map<QString, NSObject*> byName;
  // QPointer, so a widget deleted in the meantime reads as null rather than dangling.
  std::map<QString, QPointer<QWidget>> widgets;
  // Resolved only after the whole tree is built, because a buddy may come later in the file than
  // its label.
  std::vector<std::pair<QPointer<QWidget>, QString>> buddies;
  std::vector<std::pair<NSObject*, const Node*>> madeByName;
  NSView* top = nullptr;
  QPointer<QWidget> topWidget;
  std::string error;

  // Also runs when a load fails part way, so everything built so far is released.
  ~Parts() {
    // The layout's controllers go first: their timers look at the views.
    objects.clear();
    // Unbinding first means no view still points at a widget when the widgets are deleted.
    for (const auto& view : views) Unbind(view.get());
    // Deleting the top widget deletes every widget under it through Qt's parent ownership.
    delete topWidget.data();
    while (!views.empty()) views.pop_back();  // children before their superviews
  }

  // Keeps only the first message and returns false, so callers can write `return fail(...)`.
  bool fail(const QString& message) {
    if (error.empty()) error = message.toStdString();
    return false;
  }

  // Read as an image: QPixmap's own loading would also keep every picture in the global pixmap
  // cache, the preview's whole strip of frames with it, for as long as the window is open.
  QPixmap pixmap(const QString& file) const {
    return QPixmap::fromImage(QImage(QString::fromStdString(folder) + QLatin1Char('/') + file));
  }

  // Applied to every widget build makes, except that radio buttons get it too, before their
  // geometry. Only a PointingHand cursor is recognised. Registering the widget under its name is
  // what lets buddies find it.
  void applyCommon(const Node& node, QWidget* widget) {
    widget->setObjectName(node.name);
    if (const Property* p = node.property("styleSheet")) widget->setStyleSheet(p->text);
    if (const Property* p = node.property("font")) widget->setFont(FontOf(p->font));
    if (const Property* p = node.property("toolTip")) widget->setToolTip(p->text);
    if (const Property* p = node.property("cursor")) {
      if (p->text.contains(QLatin1String("PointingHand")))
        widget->setCursor(Qt::PointingHandCursor);
    }
    if (const Property* p = node.property("accessibleName")) widget->setAccessibleName(p->text);
    if (const Property* p = node.property("accessibleDescription")) {
      widget->setAccessibleDescription(p->text);
    }
    for (const char* key : {kSuffixProperty, kScaleProperty, kValueTextProperty}) {
      if (const Property* p = node.property(key)) widget->setProperty(key, p->text);
    }
    if (node.flag(kDecorationProperty, false)) {
      widget->setProperty(kDecorationProperty, true);
      widget->setFocusPolicy(Qt::NoFocus);
    }
    // Runs after the accessible name, description and decoration flag are set, so it sees them.
    RenewAccessible(widget);
    if (const Property* p = node.property("buddy")) buddies.emplace_back(widget, p->text);
    widgets[node.name] = widget;
  }

  // A label's mnemonic gives the focus to the widget it names.
  bool connectBuddies() {
    for (const auto& [widget, name] : buddies) {
      // A label that no longer exists is skipped.
      if (widget.isNull()) continue;
      auto* label = qobject_cast<QLabel*>(widget.data());
      auto buddy = widgets.find(name);
      if (label == nullptr) return fail(widget->objectName() + ": only a label has a buddy");
      if (buddy == widgets.end() || buddy->second.isNull())
        return fail(widget->objectName() + ".buddy: no widget " + name);
      label->setBuddy(buddy->second);
    }
    return true;
  }

  // Converts Qt's top-down geometry to the seam's bottom-up frame. With a parent 200 high and a
  // geometry of y 20 and height 30, the origin y is 200 - 20 - 30 = 150. The root is placed at
  // 0,0.
  bool build(const Node& node, QWidget* parentWidget, NSView* parentView) {
    const QString& type = node.className;
    QRect place =
        node.property("geometry") ? node.property("geometry")->rect : QRect(0, 0, 100, 30);
    double parentHeight = parentView ? parentView->frame().size.height : place.height();
    NSRect frame = NSMakeRect(place.x(), parentHeight - place.y() - place.height(), place.width(),
                              place.height());
    if (parentView == nullptr) frame.origin = NSMakePoint(0, 0);

    // A radio button gets no view of its own. It becomes a cell of the enclosing matrix, and
    // byName holds that cell so connections reach it.
    if (type == QLatin1String("QRadioButton")) {
      auto* matrix = dynamic_cast<NSMatrix*>(parentView);
      if (matrix == nullptr) return fail(node.name + ": a radio button must be in a matrix");
      // Tags are kept within ±2^24.
      auto tag = NSInteger(Whole(node.number(kTagProperty, 0), -kLargest, kLargest));
      QString title = node.text("text");
      NSButtonCell* cell = matrix->addCell(tag, title.toStdString());
      auto* radio = new QRadioButton(title, parentWidget);
      applyCommon(node, radio);
      radio->setGeometry(place);
      radio->setProperty(kTagProperty, qlonglong(tag));
      // A click goes through the cell, which performs the matrix's selection and action.
      QObject::connect(radio, &QAbstractButton::clicked, radio, [cell] { cell->performClick(); });
      if (node.flag("checked", false)) matrix->selectCellWithTag(tag);
      byName[node.name] = cell;
      return true;
    }

    std::unique_ptr<NSView> view;
    QWidget* widget = nullptr;
    // Any radio child turns a container into an NSMatrix, which the radio branch requires of its
    // parent view.
    bool holdsRadios = false;
    for (const auto& child : node.children) {
      holdsRadios = holdsRadios || child->className == QLatin1String("QRadioButton");
    }
    if (type == QLatin1String("QWidget") || type == QLatin1String("QFrame") ||
        type == QLatin1String("QGroupBox")) {
      view = holdsRadios ? std::make_unique<NSMatrix>(frame) : std::make_unique<NSView>(frame);
      if (type == QLatin1String("QGroupBox")) {
        widget = new QGroupBox(node.text("title"), parentWidget);
      } else if (type == QLatin1String("QFrame")) {
        widget = new QFrame(parentWidget);
      } else {
        widget = new QWidget(parentWidget);
      }
    } else if (type == QLatin1String("QLabel") && node.property("pixmap")) {
      // A picture that cannot be read fails the whole load.
      QPixmap picture = pixmap(node.text("pixmap"));
      if (picture.isNull()) return fail(node.name + ": no picture " + node.text("pixmap"));
      view = std::make_unique<NSImageView>(frame);
      auto* image =
          new AnimatedImage(parentWidget, picture, Whole(node.number("frames", 1), 1, 1000),
                            Whole(node.number("frameInterval", 100), 10, 60000));
      image->setScaledContents(node.flag("scaledContents", false));
      image->setAlignment(Qt::AlignCenter);
      widget = image;
    } else if (type == QLatin1String("QLabel")) {
      auto field = std::make_unique<NSTextField>(frame);
      auto* label = new QLabel(parentWidget);
      label->setWordWrap(node.flag("wordWrap", false));
      if (const Property* p = node.property("alignment")) label->setAlignment(AlignmentOf(p->text));
      if (node.flag("openExternalLinks", false)) label->setOpenExternalLinks(true);
      label->setTextFormat(node.text("textFormat").contains(QLatin1String("RichText"))
                               ? Qt::RichText
                               : Qt::AutoText);
      // The text is set on the view's field, not on the QLabel here.
      field->setStringValue(node.text("text").toStdString());
      widget = label;
      view = std::move(field);
    } else if (type == QLatin1String("QLineEdit")) {
      auto field = std::make_unique<NSTextField>(frame);
      NSTextField* target = field.get();
      auto* edit = new QLineEdit(parentWidget);
      // editingFinished copies the text into the field before the action, so the action reads the
      // edited value.
      QObject::connect(edit, &QLineEdit::editingFinished, edit, [target, edit] {
        target->setStringValue(edit->text().toStdString());
        target->sendAction();
      });
      field->setStringValue(node.text("text").toStdString());
      widget = edit;
      view = std::move(field);
    } else if (type == QLatin1String("QPushButton")) {
      auto control = std::make_unique<NSControl>(frame);
      NSControl* target = control.get();
      auto* button = new QPushButton(node.text("text"), parentWidget);
      button->setFlat(node.flag("flat", false));
      button->setDefault(node.flag("default", false));
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [target] { target->sendAction(); });
      widget = button;
      view = std::move(control);
    } else if (type == QLatin1String("QSlider")) {
      auto control = std::make_unique<NSSlider>(frame);
      NSSlider* slider = control.get();
      // Steps, ends and scale within what the widget's int steps can hold.
      double scale = Within(node.number(kScaleProperty, 100), 1e-3, 1e4, 100);
      // The ends are bounded so that end × scale stays within ±2^24 and fits setRange's ints, and
      // high is never below low. For example, min 0 and max 1 at scale 100 give the range 0..100.
      double low = Within(node.number("minValue", 0), -kLargest / scale, kLargest / scale, 0);
      double high = Within(node.number("maxValue", 1), low, kLargest / scale, low);
      slider->setMinValue(low);
      slider->setMaxValue(high);
      bool continuous = node.flag("continuous", true);
      auto* qslider = new QSlider(Qt::Horizontal, parentWidget);
      qslider->setRange(int(std::lround(slider->minValue() * scale)),
                        int(std::lround(slider->maxValue() * scale)));
      // Steps are counted in widget positions, not in the slider's unit.
      qslider->setSingleStep(Whole(node.number("singleStep", 1), 1, kLargest));
      qslider->setPageStep(Whole(node.number("pageStep", 10), 1, kLargest));
      if (const Property* p = node.property("tickInterval")) {
        // A value that is not a number gives 0.
        qslider->setTickInterval(p->text.toInt());
        qslider->setTickPosition(QSlider::TicksBelow);
      }
      auto* watcher = new SliderReleaseWatcher(qslider, slider);
      // Three cases. While dragging, only a continuous slider sends. When a groove click leaves
      // the left button down, a continuous slider sends now and the release sends again. Keyboard
      // or wheel changes send at once.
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
      // The end of a drag sends once. Clearing pending keeps the release filter from sending a
      // second time.
      QObject::connect(qslider, &QSlider::sliderReleased, qslider, [slider, watcher] {
        watcher->pending = false;
        slider->sendAction();
      });
      // Defaults to the minimum when the layout gives no value.
      slider->setDoubleValue(node.number("value", slider->minValue()));
      widget = qslider;
      view = std::move(control);
    } else if (type == QLatin1String("QProgressBar")) {
      view = std::make_unique<NSProgressIndicator>(frame);
      widget = new Spinner(parentWidget);
    } else {
      // Any other class is made by name: it gets no view or widget, and its children are not
      // built.
      std::unique_ptr<NSObject> object = NSCreateInstanceOfClassNamed(type.toStdString());
      if (!object)
        return fail("the layout names the class " + type + ", which no loaded code provides");
      // typeid of the object yields its dynamic class, which addLoadedClass records.
      NSObject& made = *object;  // typeid of a reference, not of a call
      if (bundle != nullptr) NSBundle::addLoadedClass(typeid(made), bundle);
      byName[node.name] = object.get();
      madeByName.emplace_back(object.get(), &node);
      objects.push_back(std::move(object));
      return true;
    }

    applyCommon(node, widget);
    view->setIdentifier(node.name.toStdString());
    // Only controls take the enabled flag.
    if (auto* control = dynamic_cast<NSControl*>(view.get())) {
      control->setEnabled(node.flag("enabled", true));
    }
    // Hidden only when the layout explicitly sets visible to false.
    if (node.property("visible") && !node.flag("visible", true)) view->setHidden(true);
    if (parentView != nullptr) parentView->addSubview(view.get());
    NSView* made = view.get();
    views.push_back(std::move(view));
    byName[node.name] = made;
    // The first view built, the root's, becomes the layout's top.
    if (top == nullptr) {
      top = made;
      topWidget = widget;
    }
    // Children are built before Bind, so they are already subviews. If a child fails, the parts
    // built so far stay in views for the destructor.
    for (const auto& child : node.children) {
      if (!build(*child, widget, made)) return false;
    }
    Bind(made, widget);
    return true;
  }

  // Works in order: outlets of made objects, then the owner's outlets by name, then a check that
  // no outlet is left empty, and last the actions.
  bool connect(const std::vector<Connection>& connections, const QString& topName) {
    for (const auto& [object, node] : madeByName) {
      for (const auto& [key, value] : node->properties) {
        // Only dynamic string properties name objects; ordinary ones such as geometry are skipped.
        if (!value.dynamic ||
            (value.kind != QLatin1String("cstring") && value.kind != QLatin1String("string"))) {
          continue;
        }
        auto target = byName.find(value.text);
        if (target == byName.end())
          return fail(node->name + "." + key + ": no object " + value.text);
        if (!NSConnectOutlet(object, key.toStdString(), target->second)) {
          return fail(node->name + " has no outlet " + key + " for " + value.text);
        }
      }
    }
    // Objects named after the owner's outlets fill them.
    for (const auto& [name, object] : byName) NSConnectOutlet(owner, name.toStdString(), object);

    // The classes' code relies on every outlet: a layout that leaves one empty does not fit.
    std::vector<std::pair<NSObject*, QString>> connected = {{owner, topName}};
    for (const auto& [object, node] : madeByName) connected.emplace_back(object, node->name);
    for (const auto& [object, name] : connected) {
      std::vector<std::string> empty = NSUnconnectedOutlets(object);
      if (empty.empty()) continue;
      QString names;
      for (const std::string& outlet : empty) {
        names += (names.isEmpty() ? "" : ", ") + QString::fromStdString(outlet);
      }
      return fail(name + " is left without " + names);
    }

    for (const Connection& connection : connections) {
      auto sender = byName.find(connection.sender);
      if (sender == byName.end()) return fail("a connection from an unknown " + connection.sender);
      NSObject* target = owner;
      // A receiver with the top node's name means the owner.
      if (connection.receiver != topName) {
        auto receiver = byName.find(connection.receiver);
        if (receiver == byName.end())
          return fail("a connection to an unknown " + connection.receiver);
        target = receiver->second;
      }
      // "save:()" and "save()" both become "save": the part before '(' is kept, and then a
      // trailing ':' is dropped.
      QString action = connection.slot.section(QLatin1Char('('), 0, 0);
      if (action.endsWith(QLatin1Char(':'))) action.chop(1);
      NSActionHandler handler = NSActionNamed(target, action.toStdString());
      if (!handler) return fail(connection.receiver + " has no action " + action);
      // Radio cells take a target and a method, so a trampoline wraps the handler. Controls take
      // the handler directly, and anything else fails.
      if (auto* cell = dynamic_cast<NSButtonCell*>(sender->second)) {
        trampolines.push_back(std::make_unique<ActionTrampoline>(handler));
        cell->setTarget(trampolines.back().get(), &ActionTrampoline::fire);
      } else if (auto* control = dynamic_cast<NSControl*>(sender->second)) {
        control->setAction(handler);
      } else {
        return fail(connection.sender + " cannot send actions");
      }
    }
    return true;
  }
};

Nib::Nib(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Nib::~Nib() = default;

std::unique_ptr<Nib> Nib::load(const std::string& path, NSObject* owner, NSBundle* bundle,
                               std::string* error) {
  auto report = [error](const std::string& message) {
    if (error) *error = message;
    return nullptr;
  };
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return report("cannot read the layout " + path);

  std::string readError;
  std::optional<ui::Layout> layout = ui::ReadLayout(file.readAll(), &readError);
  if (!layout) return report(path + ":" + readError);
  std::unique_ptr<Node>& root = layout->root;
  const std::vector<Connection>& connections = layout->connections;
  // The string table is named after the file without its extensions, so "Preferences.ui" uses
  // "Preferences".
  if (bundle != nullptr)
    Translate(*root, *bundle, QFileInfo(file).completeBaseName().toStdString());

  auto parts = std::make_unique<Parts>();
  parts->folder = QFileInfo(file).absolutePath().toStdString();
  parts->owner = owner;
  parts->bundle = bundle;
  // If any stage fails, parts is destroyed here, which unbinds and deletes everything built so
  // far.
  if (!parts->build(*root, nullptr, nullptr) || !parts->connectBuddies() ||
      !parts->connect(connections, root->name)) {
    return report(path + ": " + parts->error);
  }
  // Runs only after every outlet and action is connected, for made objects in the order they were
  // made. An object without an awakeFromNib action gets nothing.
  for (const auto& [object, node] : parts->madeByName) {
    if (NSActionHandler awake = NSActionNamed(object, "awakeFromNib")) awake(nullptr);
  }
  return std::unique_ptr<Nib>(new Nib(std::move(parts)));
}

NSView* Nib::mainView() const {
  return parts_->top;
}

QWidget* Nib::mainWidget() const {
  // Null if the top widget has been deleted.
  return parts_->topWidget.data();
}

NSView* Nib::viewNamed(const std::string& name) const {
  auto found = parts_->byName.find(QString::fromStdString(name));
  // The dynamic_cast makes names of radio cells or made objects give null.
  return found == parts_->byName.end() ? nullptr : dynamic_cast<NSView*>(found->second);
}

}  // namespace qt_desktop
