// The preferences host on the simulated desktop with the pane loaded in it, and the user's hands
// on the pane's controls. The pane's main view is the layout the pane ships (TandrelPref.ui),
// made into the seam's views and connected through the pane's outlet and action table as on the
// real desktop, without widgets. The daemon is registered inside the pane's bundle, so a launch
// by the pane starts the real daemon as a process of its own.
#pragma once

#include <ComCorvantixTandrelEyeController.h>
#include <ComCorvantixTandrelPreferenceController.h>
#include <LoadedLayout.h>
#include <SimDesktop.h>

#include <AppKit/NSControl.h>
#include <AppKit/NSWindow.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tandrel_test {

// The pane's bundle folder as the build assembles it from Tandrel_Preference_Pane/.
inline const std::string kPaneBundlePath = TANDREL_PANE_BUNDLE_PATH;

// The pane's texts and Info dictionary as values, for a bundle made in a test.
NSDictionary PaneInfoDictionary(std::optional<std::string> shortVersion = "1.0.0");

// The layout the built bundle names as its main view (NSMainNibFile), as the pane ships it.
std::string ShippedLayoutPath();

class SimPaneHost {
 public:
  // Loads the pane from the built bundle folder, in a new process "System Preferences", with the
  // layout its Info dictionary names.
  explicit SimPaneHost(sim::Desktop& desktop);
  // Loads the pane from a bundle the test made, which has no files: with the layout at
  // `layoutPath`, the shipped one unless the test gives another. Throws std::runtime_error with
  // the loader's reason when the layout does not fit the pane.
  SimPaneHost(sim::Desktop& desktop, std::unique_ptr<NSBundle> bundle,
              const std::string& layoutPath = ShippedLayoutPath());
  // Lets the pane go, then the layout. Must go before the desktop does.
  ~SimPaneHost();
  SimPaneHost(const SimPaneHost&) = delete;
  SimPaneHost& operator=(const SimPaneHost&) = delete;

  sim::Process& process() { return *process_; }
  NSBundle& bundle() { return *bundle_; }
  // Where the pane finds the daemon: "Tandrel.app" in its bundle's resources folder.
  std::string daemonBundlePath() const;
  // The controllers; null once unloaded.
  ComCorvantixTandrelPreferenceController* pane() { return pane_.get(); }
  ComCorvantixTandrelEyeController* eye();

  // --- the host's hooks
  void show();    // willSelect
  void leave();   // didUnselect
  void unload();  // the host lets the pane go and goes on running
  void quit();    // the host process ends, after letting the pane go

  // --- the user
  void clickOn();
  void clickOff();
  // Drags the slider to a value: the run loop tracks the mouse, the button is down.
  void moveSlider(float seconds);
  // Lets go of the slider where it is.
  void releaseSlider();
  void clickWebLink();
  void clickOpenUniversalAccess();
  // Turns access for assistive devices on or off on the desktop.
  void setAccessibility(bool enabled);

  // The pane as the user sees it, one "name: value" line each.
  std::string stateText() const;

  // --- the layout, for tests: its views by the names the layout gives them
  NSWindow& window() { return *window_; }
  NSMatrix& switchMatrix() const { return view<NSMatrix>("switchOnOff"); }
  NSSlider& slider() const { return view<NSSlider>("clickAndHoldTimeSlider"); }
  NSTextField& delayText() const { return view<NSTextField>("clickAndHoldTimeText"); }
  NSProgressIndicator& spinner() const { return view<NSProgressIndicator>("switchOnProgress"); }
  NSView& warningView() const { return view<NSView>("assistiveDevicesWarningView"); }
  NSView& warningIcon() const { return view<NSView>("assistiveDevicesWarningIcon"); }
  NSImageView& previewImage() const { return view<NSImageView>("previewImage"); }
  NSTextField& aboutVersion() const { return view<NSTextField>("aboutVersion"); }
  NSView& eyeBox() const { return view<NSView>("boundaryBox"); }
  NSImageView& eyeImage() const { return view<NSImageView>("eyeImage"); }
  // The screen point at `inBox` in the eye's box's coordinates.
  NSPoint screenPointInEyeBox(NSPoint inBox) const;
  // The layout as made: every view and object by its name.
  const tandrel::ui::LoadedLayout& layout() const { return *layout_; }

 private:
  void load(const std::string& layoutPath);
  // The layout's view of that name and class; throws std::logic_error when there is none.
  template <class View>
  View& view(const char* name) const {
    auto* found = dynamic_cast<View*>(layout_->objectNamed(name));
    if (found == nullptr) throw std::logic_error(std::string("the layout has no view ") + name);
    return *found;
  }

  sim::Desktop& desktop_;
  sim::Process* process_ = nullptr;
  std::unique_ptr<NSBundle> bundle_;
  std::unique_ptr<ComCorvantixTandrelPreferenceController> pane_;
  // The layout and the window that shows its main view, owned here as the host owns them.
  std::unique_ptr<tandrel::ui::LoadedLayout> layout_;
  std::unique_ptr<NSWindow> window_;
};

}  // namespace tandrel_test
