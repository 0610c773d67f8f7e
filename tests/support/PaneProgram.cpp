/*
 * Builds a simulated preferences host around the pane bundle and drives it as the real host would.
 * Loading spawns a "System Preferences" process on the sim::Desktop, registers the daemon program
 * found inside the pane's resources, creates the principal class, runs initWithBundle, loads the
 * layout, puts the main view in a window and calls mainViewDidLoad. Every later action runs inside
 * a ProcessScope on that process, so it needs load to have run. stateText renders the visible
 * controls as plain lines so tests can compare the pane's state as text.
 */
#include "PaneProgram.h"

#include "DaemonProgram.h"

#include <Foundation/NSString.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace tandrel_test {
namespace {

// "%g" drops trailing zeros, so 0.5 prints as "0.5" and 2.0 as "2", which keeps stateText short
// and stable.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

const char* Shown(const NSView& view) {
  return view.isHidden() ? "hidden" : "shown";
}

}  // namespace

// When shortVersion is empty the version key is left out entirely rather than set to an empty
// string.
NSDictionary PaneInfoDictionary(std::optional<std::string> shortVersion) {
  NSDictionary info;
  info.setObject("com.corvantix.tandrel.prefpane", "CFBundleIdentifier");
  info.setObject("ComCorvantixTandrelPreferenceController", "NSPrincipalClass");
  if (shortVersion) info.setObject(*shortVersion, "CFBundleShortVersionString");
  return info;
}

// The path is the resource folder, the NSMainNibFile name and ".ui": a name "Main" gives
// "<resources>/Main.ui". A missing bundle or a missing or non-string key throws.
std::string ShippedLayoutPath() {
  std::unique_ptr<NSBundle> built = NSBundle::bundleWithPath(kPaneBundlePath);
  if (!built) throw std::runtime_error("no pane bundle at " + kPaneBundlePath);
  const PropertyList* nib = built->objectForInfoDictionaryKey("NSMainNibFile");
  if (nib == nullptr || nib->string() == nullptr) {
    throw std::runtime_error(kPaneBundlePath + " names no main view layout (NSMainNibFile)");
  }
  return built->resourcePath() + "/" + *nib->string() + ".ui";
}

SimPaneHost::SimPaneHost(sim::Desktop& desktop) : desktop_(desktop) {
  bundle_ = NSBundle::bundleWithPath(kPaneBundlePath);
  if (!bundle_) throw std::runtime_error("no pane bundle at " + kPaneBundlePath);
  const PropertyList* nib = bundle_->objectForInfoDictionaryKey("NSMainNibFile");
  // Unlike ShippedLayoutPath, a missing name does not throw here: the path becomes
  // "<resources>/.ui" and the layout loader's failure is what load reports.
  std::string name = nib && nib->string() ? *nib->string() : "";
  load(bundle_->resourcePath() + "/" + name + ".ui");
}

SimPaneHost::SimPaneHost(sim::Desktop& desktop, std::unique_ptr<NSBundle> bundle,
                         const std::string& layoutPath)
    : desktop_(desktop), bundle_(std::move(bundle)) {
  load(layoutPath);
}

SimPaneHost::~SimPaneHost() {
  unload();
}

// The daemon's bundle lies inside the pane's resources; load registers the daemon under this path.
std::string SimPaneHost::daemonBundlePath() const {
  return NSStringByAppendingPathComponent(bundle_->resourcePath(), "Tandrel.app");
}

// Null before a layout is loaded or when the layout's "eyeController" is not an eye controller.
ComCorvantixTandrelEyeController* SimPaneHost::eye() {
  if (!layout_) return nullptr;
  return dynamic_cast<ComCorvantixTandrelEyeController*>(layout_->objectNamed("eyeController"));
}

// As the real host loads a pane: the principal class, initWithBundle, the main view's layout
// (whose objects wake up once connected), the window, mainViewDidLoad.
void SimPaneHost::load(const std::string& layoutPath) {
  // Each load spawns a fresh host process; the scope makes it current for everything the pane does
  // during loading.
  process_ = &desktop_.spawn("System Preferences");
  sim::ProcessScope scope(*process_);
  // A fresh process image of the host: the pane's process-wide flag as the loader sets it.
  ComCorvantixTandrelPreferenceController::sAxapiWasEnabled = 0xFF;
  RegisterDaemonProgram(desktop_, daemonBundlePath());

  const PropertyList* principal = bundle_->objectForInfoDictionaryKey("NSPrincipalClass");
  std::unique_ptr<NSObject> object = NSCreateInstanceOfClassNamed(
      principal && principal->string() ? *principal->string()
                                       : "ComCorvantixTandrelPreferenceController");
  auto* pane = dynamic_cast<ComCorvantixTandrelPreferenceController*>(object.get());
  if (pane == nullptr) throw std::runtime_error("the pane's principal class is not the pane");
  // Ownership moves to pane_ as the derived type; releasing first keeps the object from being
  // deleted by both pointers.
  object.release();
  pane_.reset(pane);
  NSBundle::addLoadedClass(typeid(*pane), bundle_.get());
  if (pane_->initWithBundle(bundle_.get()) == nullptr) {
    throw std::runtime_error("the pane did not initialise");
  }
  std::string error;
  layout_ = tandrel::ui::LoadedLayout::load(layoutPath, pane_.get(), bundle_.get(), &error);
  if (!layout_) {
    // Still inside the process scope, so the pane is torn down in its own process before the error
    // is thrown.
    pane_.reset();  // in its process, as the host lets a pane go
    throw std::runtime_error("the main view cannot be laid out: " + error);
  }
  NSView* mainView = layout_->mainView();
  NSSize size = mainView->frame().size;
  window_ = std::make_unique<NSWindow>(NSMakeRect(200, 200, size.width, size.height));
  window_->setContentView(mainView);
  pane_->setMainView(mainView);
  pane_->mainViewDidLoad();
}

NSPoint SimPaneHost::screenPointInEyeBox(NSPoint inBox) const {
  // A nullptr target converts to window coordinates, then the window's origin is added: (10, 5) in
  // a box placed at (30, 40), in a window at (200, 200), gives (240, 245).
  NSPoint inWindow = eyeBox().convertPointToView(inBox, nullptr);
  NSRect frame = window_->frame();
  return {inWindow.x + frame.origin.x, inWindow.y + frame.origin.y};
}

void SimPaneHost::show() {
  sim::ProcessScope scope(*process_);
  pane_->willSelect();
}

void SimPaneHost::leave() {
  sim::ProcessScope scope(*process_);
  pane_->didUnselect();
}

void SimPaneHost::unload() {
  // Lets unload run twice, as quit followed by the destructor does, without re-entering the
  // process.
  if (!pane_ && !eye()) return;
  sim::ProcessScope scope(*process_);
  pane_.reset();
  // layout_ itself is kept, so accessors like stateText still work after unload.
  if (layout_) layout_->releaseMadeObjects();  // the eye; the views stay for the test to read
}

// Unloads before exiting so the pane's teardown runs while its process is still alive.
void SimPaneHost::quit() {
  unload();
  sim::ProcessScope scope(*process_);
  process_->exit();
}

void SimPaneHost::clickOn() {
  sim::ProcessScope scope(*process_);
  switchMatrix().cellWithTag(0)->performClick();
}

void SimPaneHost::clickOff() {
  sim::ProcessScope scope(*process_);
  switchMatrix().cellWithTag(1)->performClick();
}

void SimPaneHost::moveSlider(float seconds) {
  sim::ProcessScope scope(*process_);
  // A drag is a run of moveSlider calls ended by one releaseSlider; each action is sent while the
  // desktop's current event is set, and only releaseSlider returns the loop to the default mode.
  if (process_->runLoopMode() != NSEventTrackingRunLoopMode) {
    process_->setRunLoopMode(NSEventTrackingRunLoopMode);
  }
  desktop_.setCurrentEvent(1.0f);
  slider().setFloatValue(seconds);
  slider().sendAction();
}

void SimPaneHost::releaseSlider() {
  sim::ProcessScope scope(*process_);
  desktop_.setCurrentEvent(0.0f);
  slider().sendAction();
  desktop_.setCurrentEvent(std::nullopt);
  process_->setRunLoopMode(kCFRunLoopDefaultMode);
}

void SimPaneHost::clickWebLink() {
  sim::ProcessScope scope(*process_);
  view<NSControl>("corvantixWebLink").sendAction();
}

void SimPaneHost::clickOpenUniversalAccess() {
  sim::ProcessScope scope(*process_);
  view<NSControl>("openUniversalAccess").sendAction();
}

void SimPaneHost::setAccessibility(bool enabled) {
  desktop_.accessibilityEnabled = enabled;
}

std::string SimPaneHost::stateText() const {
  std::ostringstream out;
  // Tag 0 reads as on, 1 as off; any other tag prints "none".
  NSInteger tag = switchMatrix().selectedTag();
  out << "switch: "
      << (tag == 0   ? "on"
          : tag == 1 ? "off"
                     : "none")
      << ", " << (switchMatrix().isEnabled() ? "enabled" : "disabled") << "\n";
  out << "spinner: " << (spinner().isAnimating() ? "spinning" : "stopped") << "\n";
  out << "delay: " << Number(slider().doubleValue()) << " s, text \"" << delayText().stringValue()
      << "\"\n";
  out << "warning: " << Shown(warningView()) << ", icon " << Shown(warningIcon()) << "\n";
  out << "preview: " << Shown(previewImage()) << ", "
      << (previewImage().animates() ? "animating" : "still") << "\n";
  out << "version: " << aboutVersion().stringValue() << "\n";
  // Only while the pane is loaded, so the text after unload has no daemon line.
  if (pane_)
    out << "daemon believed running: " << (pane_->daemonIsRunning() ? "yes" : "no") << "\n";
  NSPoint eye = eyeImage().frame().origin;
  out << "eye: (" << Number(eye.x) << ", " << Number(eye.y) << ")\n";
  return out.str();
}

}  // namespace tandrel_test
