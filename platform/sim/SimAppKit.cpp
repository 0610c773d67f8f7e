// The interface side of the simulated desktop: views report their state to its records, the
// pointer and the current event are the test's, alerts are recorded and modal ones answered by
// the test, the shell's opens are recorded, and a launch starts a registered program.
#include "SimObjects.h"

#include <AppKit/NSWorkspace.h>
#include <ApplicationServices/LaunchServices.h>
#include <Foundation/NSURL.h>

namespace sim {

// A pressure makes a new current event with that pressure, and nullopt clears it, so
// currentEvent() then answers null.
void Desktop::setCurrentEvent(std::optional<float> pressure) {
  currentEvent_ = pressure ? std::make_unique<NSEvent>(*pressure) : nullptr;
}

void Desktop::recordViewChange(const std::string& change) {
  viewChanges_.push_back(change);
  trace("view " + change);
}

// Keyed by the alert's index in the list of alerts. Recording the same index again replaces the
// earlier callbacks.
void Desktop::recordSheetCallbacks(std::size_t alert, NSWindow* window, NSSheetCallback didEnd,
                                   NSSheetCallback didDismiss, void* context) {
  sheets_[alert] = {window, std::move(didEnd), std::move(didDismiss), context};
}

// The entry is taken out before any callback runs, so a callback that dismisses again or begins
// another sheet sees the map already updated. An unknown index is ignored, and didEnd runs before
// didDismiss with the same return code.
void Desktop::dismissSheet(std::size_t alert, NSInteger returnCode) {
  auto found = sheets_.find(alert);
  if (found == sheets_.end()) return;
  SheetCallbacks sheet = std::move(found->second);
  sheets_.erase(found);
  trace("sheet dismissed: " + alerts_[alert].title);
  if (sheet.didEnd) sheet.didEnd(sheet.window, returnCode, sheet.context);
  if (sheet.didDismiss) sheet.didDismiss(sheet.window, returnCode, sheet.context);
}

namespace {

// Every open is recorded and traced, and answers whatever workspaceOpenSucceeds holds at that
// moment.
class SimWorkspace : public NSWorkspace {
 public:
  bool openURL(const NSURL& url) override { return open("URL " + url.absoluteString()); }
  bool openFile(const NSString& path) override { return open("file " + path); }

 private:
  static bool open(const std::string& what) {
    Desktop& desktop = Desktop::current();
    desktop.recordWorkspaceOpen(what);
    desktop.trace("workspace open: " + what);
    return desktop.workspaceOpenSucceeds;
  }
};

// Absent buttons are skipped, so ("OK", none, "Cancel") gives {"OK", "Cancel"} and later buttons
// move up a place.
std::vector<std::string> Buttons(const std::optional<NSString>& first,
                                 const std::optional<NSString>& second,
                                 const std::optional<NSString>& third) {
  std::vector<std::string> buttons;
  for (const auto* button : {&first, &second, &third}) {
    if (*button) buttons.push_back(**button);
  }
  return buttons;
}

}  // namespace
}  // namespace sim

// Only what is on screen is shown, and so recorded: a view out of any window (a layout still
// being made, a box taken out of its window) changes unseen.
void NSViewStateDidChange(const NSView& view, std::string_view change) {
  if (view.window() == nullptr) return;
  // A view without an identifier is recorded as "view".
  std::string name = view.identifier().empty() ? "view" : view.identifier();
  sim::Desktop::current().recordViewChange(name + ": " + std::string(change));
}

NSPoint NSEvent::mouseLocation() {
  return sim::Desktop::current().pointerLocation();
}

NSEvent* NSWindow::currentEvent() const {
  return sim::Desktop::current().currentEvent();
}

NSWorkspace* NSWorkspace::sharedWorkspace() {
  // One instance for the whole process, made on first use.
  static sim::SimWorkspace workspace;
  return &workspace;
}

// The panel is modal. The process's run loop is in modal panel mode while the test answers, and
// its earlier mode comes back afterwards. With no answerAlert hook, only work already due runs and
// the answer is NSAlertDefaultReturn.
NSInteger NSRunInformationalAlertPanel(const NSString& title, const NSString& message,
                                       std::optional<NSString> defaultButton,
                                       std::optional<NSString> alternateButton,
                                       std::optional<NSString> otherButton) {
  sim::Desktop& desktop = sim::Desktop::current();
  sim::Process& process = desktop.currentProcess();
  sim::Alert alert{sim::Alert::Kind::Panel,
                   process.name(),
                   title,
                   message,
                   sim::Buttons(defaultButton, alternateButton, otherButton),
                   ""};
  desktop.recordAlert(alert);
  desktop.trace("alert shown: " + title);
  CFRunLoopMode previous = process.runLoopMode();
  process.setRunLoopMode(NSModalPanelRunLoopMode);
  NSInteger answer = NSAlertDefaultReturn;
  if (desktop.answerAlert) {
    answer = desktop.answerAlert(alert);
  } else {
    desktop.runUntil(desktop.now());
  }
  process.setRunLoopMode(previous);
  desktop.trace("alert dismissed: " + title);
  return answer;
}

// A sheet does not wait: it is recorded and its callbacks are kept until the test calls
// dismissSheet. Its window is named by the content view's identifier, or "a window", or "no
// window".
void NSBeginAlertSheet(const NSString& title, std::optional<NSString> defaultButton,
                       std::optional<NSString> alternateButton, std::optional<NSString> otherButton,
                       NSWindow* docWindow, NSObject*, NSSheetCallback didEndSelector,
                       NSSheetCallback didDismissSelector, void* contextInfo,
                       const NSString& message) {
  sim::Desktop& desktop = sim::Desktop::current();
  std::string window = "no window";
  if (docWindow != nullptr) {
    NSView* content = docWindow->contentView();
    window = content && !content->identifier().empty() ? content->identifier() : "a window";
  }
  desktop.recordAlert({sim::Alert::Kind::Sheet, desktop.currentProcess().name(), title, message,
                       sim::Buttons(defaultButton, alternateButton, otherButton), window});
  // The sheet's key is the index of the alert recorded just above, the last one in the list.
  desktop.recordSheetCallbacks(desktop.alerts().size() - 1, docWindow, std::move(didEndSelector),
                               std::move(didDismissSelector), contextInfo);
  desktop.trace("sheet shown: " + title);
}

// A non-null outLaunchedURL is refused with paramErr. A scripted launchStatus answers without
// launching anything. A program already running answers noErr with started false, and otherwise
// the program is started, or the launch fails with kLSApplicationNotFoundErr.
OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec* launchSpec, CFURLRef* outLaunchedURL) {
  if (launchSpec == nullptr || launchSpec->appURL == nullptr || outLaunchedURL != nullptr)
    return paramErr;
  sim::Desktop& desktop = sim::Desktop::current();
  sim::LaunchRequest request{launchSpec->appURL->path(), launchSpec->launchFlags,
                             launchSpec->itemURLs != nullptr, noErr, false};
  desktop.trace("launch requested: " + request.path);
  if (desktop.launchStatus) {
    request.status = *desktop.launchStatus;
  } else if (desktop.runningProgram(request.path) == nullptr) {
    sim::Process* process = desktop.launch(request.path);
    request.started = process != nullptr;
    request.status = process != nullptr ? noErr : kLSApplicationNotFoundErr;
  }
  desktop.trace("launch " + std::string(request.status == noErr ? "done" : "failed") + ": " +
                request.path);
  desktop.recordLaunch(request);
  return request.status;
}

// The first user's home, or an empty string when there are no users.
NSString NSHomeDirectory() {
  const auto& users = sim::Desktop::current().users;
  return users.empty() ? NSString() : users.front().second;
}

// The first user with that name wins. An unknown name answers an empty string.
NSString NSHomeDirectoryForUser(const NSString& userName) {
  for (const auto& [name, home] : sim::Desktop::current().users) {
    if (name == userName) return home;
  }
  return NSString();
}

NSUserDefaultsStore& NSUserDefaultsStore::userStore() {
  return sim::Desktop::current().defaultsStore();
}
