// A .ui layout made into the seam's objects, the same way on every desktop: a view for each
// widget (a matrix for a box of radio buttons, whose buttons become its cells), objects of other
// classes made by name, the owner's outlets filled by the objects named after them, the made
// objects' outlets by their dynamic properties, the connections' actions, and awakeFromNib.
// A desktop with a toolkit adds its widgets between making and connecting; the simulated desktop
// adds nothing, its views record their state themselves.
//
// The layout's texts are translated by the bundle's string table of the layout's name, under
// "<widget>.<property>" (as "delayLabel.text"); the layout's own text is the default.
#pragma once

#include "UiLayout.h"

#include <AppKit/NSControl.h>
#include <Foundation/NSBundle.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::ui {

// Dynamic properties by which the layout tells the desktop more than the widget's own properties.
inline constexpr const char* kScaleProperty = "tandrelScale";    // slider steps per unit
inline constexpr const char* kSuffixProperty = "tandrelSuffix";  // text after a field's value
inline constexpr const char* kTagProperty = "tag";               // a radio cell's tag
// What a screen reader says for a slider's value: "%1" stands for the value in the slider's unit.
inline constexpr const char* kValueTextProperty = "tandrelValueText";
// A picture that is only decoration: screen readers pass over it.
inline constexpr const char* kDecorationProperty = "tandrelDecoration";

// Numbers of the layout as views and widgets take them: widgets count in int steps, so a value
// past this many steps has none, and not a number has none at all.
inline constexpr int kLargestSteps = 1 << 24;
// `value` within [low, high]; `otherwise` when it is not a number.
double Within(double value, double low, double high, double otherwise);
int Whole(double value, int low, int high);
// A slider's steps per unit (its tandrelScale), within what its int steps can hold.
double SliderScale(const Node& node);

class LoadedLayout {
 public:
  // Reads the file and makes its views and objects, unconnected. The classes of the objects it
  // makes by name are recorded as coming from `bundle`, whose table translates the texts.
  // Nothing, and "PATH: reason" in `error`, when the file cannot be read or is not a layout, or
  // names a class that no loaded code provides.
  static std::unique_ptr<LoadedLayout> make(const std::string& path, NSBundle* bundle,
                                            std::string* error);
  // The same for a layout already read: no file, no translation.
  static std::unique_ptr<LoadedLayout> make(Layout layout, NSBundle* bundle, std::string* error);
  // Connects the objects to `owner` and to one another and sends awakeFromNib to the objects
  // made by name. False, and "PATH: reason" in `error`, when an outlet of the owner or of an
  // object made by name is left empty or a connection names what is not there. Once only.
  bool connect(NSObject* owner, std::string* error);
  // make, then connect: a layout without widgets, as the simulated desktop shows it.
  static std::unique_ptr<LoadedLayout> load(const std::string& path, NSObject* owner,
                                            NSBundle* bundle, std::string* error);

  // Lets the objects made by name go first (their timers look at the views), then the views,
  // each before its superview.
  ~LoadedLayout();
  LoadedLayout(const LoadedLayout&) = delete;
  LoadedLayout& operator=(const LoadedLayout&) = delete;

  const Layout& layout() const { return layout_; }
  // The file the layout was read from; empty for one made of values.
  const std::string& path() const { return path_; }
  // The folder of the layout's file, where the pictures it names are.
  const std::string& folder() const { return folder_; }
  // The layout's top view.
  NSView* mainView() const { return top_; }
  // What the layout made of a node: a view, a radio cell or an object made by name; or null.
  NSObject* objectFor(const Node& node) const;
  // A view or object of the layout by its name, or null.
  NSObject* objectNamed(const std::string& name) const;
  NSView* viewNamed(const std::string& name) const;
  // Every view, superviews before their subviews.
  const std::vector<std::unique_ptr<NSView>>& views() const { return views_; }
  // Lets the objects made by name go now, before the desktop takes down its widgets; the views
  // stay. objectFor and objectNamed no longer find them.
  void releaseMadeObjects();

 private:
  class Builder;
  LoadedLayout() = default;

  Layout layout_;
  std::string path_;
  std::string folder_;
  NSView* top_ = nullptr;
  std::vector<std::unique_ptr<NSView>> views_;
  std::vector<std::unique_ptr<NSObject>> objects_;  // made by name: controllers of the layout
  std::vector<std::unique_ptr<NSObject>> trampolines_;
  std::map<std::string, NSObject*, std::less<>> byName_;
  std::map<const Node*, NSObject*> byNode_;
  bool connected_ = false;
  std::vector<std::pair<NSObject*, const Node*>> madeByName_;
};

}  // namespace tandrel::ui
