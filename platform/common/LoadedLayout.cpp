/*
 * Builds a layout's views and objects and wires them to an owner. make() reads and parses the file
 * and puts the bundle's translations in place of its texts. Its Builder then walks the node tree,
 * making a view for each known widget class, a cell of its matrix for each radio button and an
 * object by class name for anything else, and records each by name and by node. connect() must
 * then run once: it fills outlets from dynamic string properties and from the owner's outlet
 * names, refuses any outlet left empty, attaches actions, and calls awakeFromNib on the made
 * objects that have one. The LoadedLayout owns all it made.
 */
#include "LoadedLayout.h"

#include <AppKit/NSNibConnections.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tandrel::ui {
namespace {

// An action handler held by an object, for cells whose actions take a target and a method.
class ActionTrampoline : public NSObject {
 public:
  explicit ActionTrampoline(NSActionHandler handler) : handler_(std::move(handler)) {}
  // The button cell calls this with itself as sender; the handler gets it unchanged.
  void fire(NSObject* sender) { handler_(sender); }

 private:
  NSActionHandler handler_;
};

// Puts the bundle's translations of the texts that the user reads or hears in place of the
// layout's own, for the node and all it holds.
void Translate(Node& node, const NSBundle& bundle, const std::string& table) {
  // Only these properties are translated. The key is the node's name, a dot and the property's
  // name, with the layout's own text as the fallback.
  for (const char* key : {"text", "title", "toolTip", "accessibleName", "accessibleDescription",
                          kSuffixProperty, kValueTextProperty}) {
    auto found = node.properties.find(std::string_view(key));
    if (found == node.properties.end()) continue;
    found->second.text =
        bundle.localizedStringForKey(node.name + "." + key, found->second.text, table);
  }
  for (const auto& child : node.children) Translate(*child, bundle, table);
}

// A view of the seam's class `View` for the node, named before it holds any state, so that
// the desktop's records of its changes carry its name.
template <class View>
std::unique_ptr<View> Named(const Node& node, NSRect frame) {
  // The view is made and named before the maker sets any value on it.
  auto view = std::make_unique<View>(frame);
  view->setIdentifier(node.name);
  return view;
}

std::unique_ptr<NSView> MakeContainer(const Node& node, NSRect frame) {
  // A container holding any radio button becomes a matrix, so that buildCell can make the buttons
  // its cells.
  bool holdsRadios = std::any_of(node.children.begin(), node.children.end(), [](const auto& child) {
    return child->className == "QRadioButton";
  });
  if (holdsRadios) return Named<NSMatrix>(node, frame);
  return Named<NSView>(node, frame);
}

std::unique_ptr<NSView> MakeLabel(const Node& node, NSRect frame) {
  // A label with a pixmap becomes an image view, and its text is not used.
  if (node.property("pixmap")) return Named<NSImageView>(node, frame);
  auto field = Named<NSTextField>(node, frame);
  field->setStringValue(node.text("text"));
  return field;
}

std::unique_ptr<NSView> MakeLineEdit(const Node& node, NSRect frame) {
  auto field = Named<NSTextField>(node, frame);
  field->setStringValue(node.text("text"));
  return field;
}

std::unique_ptr<NSView> MakeButton(const Node& node, NSRect frame) {
  return Named<NSControl>(node, frame);
}

std::unique_ptr<NSView> MakeSlider(const Node& node, NSRect frame) {
  auto slider = Named<NSSlider>(node, frame);
  // Ends within what the widgets' int steps can hold at the slider's scale.
  double scale = SliderScale(node);
  // For example, at the default scale of 100 both ends stay within kLargestSteps/100 either side
  // of 0. A non-finite minimum becomes 0, and a non-finite maximum falls back to the minimum, so
  // high is never below low.
  double low = Within(node.number("minValue", 0), -kLargestSteps / scale, kLargestSteps / scale, 0);
  double high = Within(node.number("maxValue", 1), low, kLargestSteps / scale, low);
  slider->setMinValue(low);
  slider->setMaxValue(high);
  slider->setDoubleValue(node.number("value", low));
  return slider;
}

std::unique_ptr<NSView> MakeSpinner(const Node& node, NSRect frame) {
  return Named<NSProgressIndicator>(node, frame);
}

using ViewMaker = std::unique_ptr<NSView> (*)(const Node& node, NSRect frame);

// The view each widget class of the layout stands for. Radio buttons are cells of their matrix,
// and any other class is made by name.
const std::map<std::string, ViewMaker, std::less<>>& ViewMakers() {
  // Built once, on the first call, and shared after that.
  static const std::map<std::string, ViewMaker, std::less<>> makers = {
      {"QWidget", MakeContainer}, {"QFrame", MakeContainer},     {"QGroupBox", MakeContainer},
      {"QLabel", MakeLabel},      {"QLineEdit", MakeLineEdit},   {"QPushButton", MakeButton},
      {"QSlider", MakeSlider},    {"QProgressBar", MakeSpinner},
  };
  return makers;
}

// For example, {a, b} gives "a, b", and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

// Finite values are clamped to [low, high]; NaN and infinities become `otherwise`. std::clamp
// needs low <= high.
double Within(double value, double low, double high, double otherwise) {
  return std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}

// The clamp comes before the conversion, so the cast to int stays in range; a non-finite value
// becomes low.
int Whole(double value, int low, int high) {
  return int(Within(value, low, high, low));
}

double SliderScale(const Node& node) {
  // A missing or non-finite scale gives 100. Others are kept within 0.001 and 10000, so dividing
  // by the scale is always defined.
  return Within(node.number(kScaleProperty, 100), 1e-3, 1e4, 100);
}

// Works on a LoadedLayout it does not own. fail() keeps only the first message, so the error names
// the earliest problem.
class LoadedLayout::Builder {
 public:
  explicit Builder(LoadedLayout& made) : made_(made) {}

  bool build(const Node& node, NSView* parent, NSBundle* bundle) {
    Rect place = node.geometry();
    // The layout counts from the top left, the seam's views from the bottom left.
    double parentHeight = parent ? parent->frame().size.height : place.height;
    // For example, a child 40 high at y 10 in a parent 200 high gets origin y 200 - 10 - 40 = 150.
    NSRect frame =
        NSMakeRect(place.x, parentHeight - place.y - place.height, place.width, place.height);
    // The top view sits at the origin, whatever position the layout gives it.
    if (parent == nullptr) frame.origin = NSMakePoint(0, 0);

    // Radio buttons are tested first: they become cells of the parent matrix, not views.
    if (node.className == "QRadioButton") return buildCell(node, parent);
    auto maker = ViewMakers().find(node.className);
    // A node of another class becomes an object by name, and its children are not built.
    if (maker == ViewMakers().end()) return buildObject(node, bundle);

    std::unique_ptr<NSView> view = maker->second(node, frame);
    if (auto* control = dynamic_cast<NSControl*>(view.get())) {
      // Enabled is set only when the layout names it, so a control otherwise keeps its own
      // default.
      if (node.property("enabled")) control->setEnabled(node.flag("enabled", true));
    }
    if (node.property("visible") && !node.flag("visible", true)) view->setHidden(true);
    // The parent comes first in views_ and its children after it, which is the order the
    // destructor unwinds.
    if (parent != nullptr) parent->addSubview(view.get());
    NSView* placed = view.get();
    made_.views_.push_back(std::move(view));
    remember(node, placed);
    // build starts at the root, so only the root's view can set top_. If the root is no view,
    // nothing sets it and make() reports that.
    if (made_.top_ == nullptr) made_.top_ = placed;
    for (const auto& child : node.children) {
      if (!build(*child, placed, bundle)) return false;
    }
    return true;
  }

  bool connect(NSObject* owner) {
    for (const auto& [object, node] : made_.madeByName_) {
      for (const auto& [key, value] : node->properties) {
        // Only dynamic properties of string kind are wired: each one names the object to put in
        // the outlet called after the property.
        if (!value.dynamic || (value.kind != "cstring" && value.kind != "string")) continue;
        NSObject* target = made_.objectNamed(value.text);
        if (target == nullptr) return fail(node->name + "." + key + ": no object " + value.text);
        if (!NSConnectOutlet(object, key, target)) {
          return fail(node->name + " has no outlet " + key + " for " + value.text);
        }
      }
    }
    // Objects named after the owner's outlets fill them.
    for (const auto& [name, object] : made_.byName_) NSConnectOutlet(owner, name, object);

    // The classes' code relies on every outlet: a layout that leaves one empty does not fit.
    const std::string& topName = made_.layout_.root->name;
    // The owner is checked under the top widget's name, along with each object made by class name.
    std::vector<std::pair<NSObject*, std::string>> connected = {{owner, topName}};
    for (const auto& [object, node] : made_.madeByName_) connected.emplace_back(object, node->name);
    for (const auto& [object, name] : connected) {
      std::vector<std::string> empty = NSUnconnectedOutlets(object);
      if (!empty.empty()) return fail(name + " is left without " + Joined(empty));
    }

    for (const Connection& connection : made_.layout_.connections) {
      NSObject* sender = made_.objectNamed(connection.sender);
      if (sender == nullptr) return fail("a connection from an unknown " + connection.sender);
      NSObject* target = owner;
      // The top widget's name stands for the owner, so a connection to it goes to the owner.
      if (connection.receiver != topName) {
        target = made_.objectNamed(connection.receiver);
        if (target == nullptr) return fail("a connection to an unknown " + connection.receiver);
      }
      std::string action = ActionName(connection.slot);
      NSActionHandler handler = NSActionNamed(target, action);
      if (!handler) return fail(connection.receiver + " has no action " + action);
      // Cells are tested first. A cell takes a target and a method, so its handler is wrapped in a
      // trampoline that the LoadedLayout keeps alive. Other controls take the handler directly.
      if (auto* cell = dynamic_cast<NSButtonCell*>(sender)) {
        auto trampoline = std::make_unique<ActionTrampoline>(handler);
        cell->setTarget(trampoline.get(), &ActionTrampoline::fire);
        made_.trampolines_.push_back(std::move(trampoline));
      } else if (auto* control = dynamic_cast<NSControl*>(sender)) {
        control->setAction(handler);
      } else {
        return fail(connection.sender + " cannot send actions");
      }
    }
    return true;
  }

  const std::string& error() const { return error_; }
  // Returns false so that callers can write return fail(...).
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

 private:
  bool buildCell(const Node& node, NSView* parent) {
    auto* matrix = dynamic_cast<NSMatrix*>(parent);
    if (matrix == nullptr) return fail(node.name + ": a radio button must be in a matrix");
    // A missing or non-finite tag gives 0; others are kept within kLargestSteps either side of 0.
    auto tag = NSInteger(Whole(node.number(kTagProperty, 0), -kLargestSteps, kLargestSteps));
    NSButtonCell* cell = matrix->addCell(tag, node.text("text"));
    if (node.flag("checked", false)) matrix->selectCellWithTag(tag);
    remember(node, cell);
    return true;
  }

  bool buildObject(const Node& node, NSBundle* bundle) {
    std::unique_ptr<NSObject> object = NSCreateInstanceOfClassNamed(node.className);
    if (!object) {
      return fail("the layout names the class " + node.className +
                  ", which no loaded code provides");
    }
    NSObject& made = *object;  // typeid of a reference, not of a call
    // The object's dynamic type is registered with the bundle only when the layout was loaded with
    // one.
    if (bundle != nullptr) NSBundle::addLoadedClass(typeid(made), bundle);
    remember(node, object.get());
    // Only objects made by class name go in madeByName_: connect() fills their outlets, checks
    // them and wakes them.
    made_.madeByName_.emplace_back(object.get(), &node);
    made_.objects_.push_back(std::move(object));
    return true;
  }

  void remember(const Node& node, NSObject* object) {
    // A later node with the same name replaces the earlier one in byName_, while byNode_ keeps
    // both.
    made_.byName_[node.name] = object;
    made_.byNode_[&node] = object;
  }

  LoadedLayout& made_;
  std::string error_;
};

std::unique_ptr<LoadedLayout> LoadedLayout::make(const std::string& path, NSBundle* bundle,
                                                 std::string* error) {
  auto report = [error](const std::string& message) {
    if (error) *error = message;
    // Returns null so that each failure can be written as return report(...).
    return nullptr;
  };
  std::error_code folder;
  std::ifstream file(path, std::ios::binary);
  std::string text;
  // Opening a directory can succeed as a stream, so it is tested apart from the stream. The
  // error_code overload keeps is_directory from throwing.
  if (file && !std::filesystem::is_directory(path, folder)) {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (!file || file.bad() || std::filesystem::is_directory(path, folder)) {
    return report("cannot read the layout " + path);
  }
  std::string readError;
  std::optional<Layout> layout = ReadLayout(text, &readError);
  if (!layout) return report(path + ":" + readError);
  std::filesystem::path filePath(path);
  // The table is the layout file's name without its extension, for example Main for Main.ui.
  if (bundle != nullptr) Translate(*layout->root, *bundle, filePath.stem().string());

  std::string madeError;
  // The other make() returns its error without a path, which is added here; path_ is set only on
  // success.
  std::unique_ptr<LoadedLayout> made = make(std::move(*layout), bundle, &madeError);
  if (!made) return report(path + ": " + madeError);
  made->path_ = path;
  // folder_ is the absolute directory that holds the file.
  made->folder_ = std::filesystem::absolute(filePath, folder).parent_path().string();
  return made;
}

std::unique_ptr<LoadedLayout> LoadedLayout::make(Layout layout, NSBundle* bundle,
                                                 std::string* error) {
  std::unique_ptr<LoadedLayout> made(new LoadedLayout());
  made->layout_ = std::move(layout);
  Builder builder(*made);
  // A layout with no root fails, and so does one whose root builds yet yields no view. A failed
  // build has already stored its own error.
  if (!made->layout_.root) {
    builder.fail("the layout holds no widget");
  } else if (builder.build(*made->layout_.root, nullptr, bundle) && made->top_ == nullptr) {
    builder.fail("the layout's top widget " + made->layout_.root->name + " is no view");
  }
  if (!builder.error().empty()) {
    if (error) *error = builder.error();
    return nullptr;
  }
  return made;
}

bool LoadedLayout::connect(NSObject* owner, std::string* error) {
  Builder builder(*this);
  // A second call fails rather than wiring outlets and actions twice.
  if (connected_) builder.fail("the layout is connected already");
  if (builder.error().empty() && builder.connect(owner)) {
    connected_ = true;
    for (const auto& [object, node] : madeByName_) {
      // awakeFromNib runs only once every outlet and action is in place, and it gets a null
      // sender.
      if (NSActionHandler awake = NSActionNamed(object, "awakeFromNib")) awake(nullptr);
    }
    return true;
  }
  // The path is prefixed only for a layout made from a file.
  if (error) *error = path_.empty() ? builder.error() : path_ + ": " + builder.error();
  return false;
}

std::unique_ptr<LoadedLayout> LoadedLayout::load(const std::string& path, NSObject* owner,
                                                 NSBundle* bundle, std::string* error) {
  std::unique_ptr<LoadedLayout> made = make(path, bundle, error);
  // A layout that cannot be connected is destroyed here, along with everything it made.
  if (!made || !made->connect(owner, error)) return nullptr;
  return made;
}

void LoadedLayout::releaseMadeObjects() {
  // Each made object's entries leave both lookup tables before the objects are freed, so no lookup
  // answers a freed pointer. Views and cells stay.
  for (const auto& [object, node] : madeByName_) {
    byNode_.erase(node);
    std::erase_if(byName_, [object = object](const auto& entry) { return entry.second == object; });
  }
  madeByName_.clear();
  objects_.clear();
}

LoadedLayout::~LoadedLayout() {
  // The made objects go before the views, which those objects may hold as outlets.
  releaseMadeObjects();
  while (!views_.empty()) views_.pop_back();  // subviews before their superviews
}

NSObject* LoadedLayout::objectFor(const Node& node) const {
  auto found = byNode_.find(&node);
  return found == byNode_.end() ? nullptr : found->second;
}

NSObject* LoadedLayout::objectNamed(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

NSView* LoadedLayout::viewNamed(const std::string& name) const {
  // Null when the name is unknown or names an object that is not a view.
  return dynamic_cast<NSView*>(objectNamed(name));
}

}  // namespace tandrel::ui
