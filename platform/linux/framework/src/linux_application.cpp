// The application: made from the main bundle's description, run on the GLib main loop, ended by
// terminate:, SIGTERM, SIGINT or SIGHUP, or by the loss of the X display or the session bus.
// One instance per X display. Whatever ends it, the mouse buttons it pressed are released first
// wherever the desktop can still take the release.
#include "instance_selection.h"
#include "linux_bundle.h"
#include "linux_posting.h"
#include "tandrel/desktop/instance_lock.h"
#include "tandrel/desktop/process_memory.h"
#include "tandrel/desktop/session_bus.h"
#include "x_connection_lost.h"

#include <AppKit/NSApplication.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tandrel::desktop {
namespace {

class GLibApplication : public NSApplication {
 public:
  void terminate(NSObject*) override {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    terminated_ = true;
  }
  // Ends the run with a failure status: a service the application cannot do without is gone.
  void terminateWithFailure() {
    exitStatus_ = 1;
    terminate(nullptr);
  }
  int exitStatus() const { return exitStatus_; }
  void setDelegate(std::unique_ptr<NSApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void releaseDelegate() { delegate_.reset(); }
  void run() {
    if (terminated_) return;
    loop_ = g_main_loop_new(nullptr, false);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }

 private:
  GMainLoop* loop_ = nullptr;
  bool terminated_ = false;
  int exitStatus_ = 0;
};

GLibApplication& TheApplication() {
  static GLibApplication application;
  return application;
}

std::unique_ptr<NSBundle>& MainBundleSlot() {
  static std::unique_ptr<NSBundle> bundle;
  return bundle;
}

gboolean OnSignal(gpointer) {
  TheApplication().terminate(nullptr);
  return G_SOURCE_CONTINUE;
}

// Xlib calls this when one of its connections breaks, and ends the process if it returns.
int OnXConnectionLost(Display* display) {
  ExitForLostXConnection(display != nullptr ? DisplayString(display) : "", display);
}

void OnSessionBusClosed() {
  NSLog("Lost the session bus; exiting");
  TheApplication().terminateWithFailure();
}

}  // namespace

void ExitForLostXConnection(const char* display_name, const _XDisplay* broken) {
  static bool once = false;
  if (!once) {
    once = true;
    NSLog("Lost the connection to the X display %s; exiting",
          display_name != nullptr ? display_name : "");
    // Another connection may still work when only this one was cut; a release that fails on it
    // comes back here and ends the process.
    ReleasePostedButtons(broken);
  }
  _exit(1);
}

}  // namespace tandrel::desktop

NSApplication* NSApplication::sharedApplication() {
  return &tandrel::desktop::TheApplication();
}

NSBundle* NSBundle::mainBundle() {
  auto& slot = tandrel::desktop::MainBundleSlot();
  if (!slot) slot = NSBundle::bundleWithPath(tandrel::desktop::BundlePathOfExecutable());
  return slot.get();
}

int NSApplicationMain(int argc, const char* argv[]) {
  using namespace tandrel::desktop;
  KeepProcessMemorySmall();
  if (argc > 0 && argv[0] != nullptr)
    g_set_prgname(std::filesystem::path(argv[0]).filename().c_str());
  NSBundle* bundle = NSBundle::mainBundle();
  if (bundle == nullptr) {
    NSLog("Cannot read the application bundle around %s", BundlePathOfExecutable().c_str());
    return 1;
  }

  // For the connections Xlib opens (the poster's and the lookup's, at the first hold); the
  // monitor's are XCB's and come to ExitForLostXConnection on their own.
  XSetIOErrorHandler(OnXConnectionLost);
  std::string identifier = bundle->stringForInfoDictionaryKey("CFBundleIdentifier");
  const std::string instanceName = identifier.empty() ? "application" : identifier;
  InstanceSelection display(instanceName);
  if (display.outcome() == InstanceSelection::Outcome::no_display) {
    const char* name = g_getenv("DISPLAY");
    NSLog("Cannot start: no X display to watch (DISPLAY=%s)", name ? name : "unset");
    return 1;
  }
  if (display.outcome() == InstanceSelection::Outcome::taken) {
    NSLog("%s already runs for this user and display; this one exits", identifier.c_str());
    return 0;
  }
  // The file lock only tells a launcher quickly that the instance runs.
  InstanceLock lock(instanceName);

  // The connection the notifications and the assistive-access switch share (SessionBus).
  Result<std::shared_ptr<SessionBus>> bus = SessionBus::shared();
  if (!bus) {
    NSLog("Cannot start: no session bus (%s)", bus.error().message.c_str());
    return 1;
  }
  SessionBus::Filter busClosed = (*bus)->whenDisconnected(OnSessionBusClosed);

  // An earlier instance that was killed could not release what it pressed.
  ReleaseLeftoverButtons();

  std::string nib = bundle->stringForInfoDictionaryKey("NSMainNibFile");
  const NSDictionary* interface = nib.empty() ? nullptr : bundle->propertyListResource(nib);
  const PropertyList* delegateClass = interface ? interface->objectForKey("delegate") : nullptr;
  std::unique_ptr<NSObject> object;
  if (delegateClass && delegateClass->string()) {
    object = NSCreateInstanceOfClassNamed(*delegateClass->string());
  }
  auto* delegate = dynamic_cast<NSApplicationDelegate*>(object.get());
  if (delegate == nullptr) {
    NSLog("The bundle's interface description names no application delegate");
    return 1;
  }
  GLibApplication& application = TheApplication();
  // The delegate is the object: its ownership moves from one pointer to the other.
  application.setDelegate(std::unique_ptr<NSApplicationDelegate>(
      dynamic_cast<NSApplicationDelegate*>(object.release())));
  guint term = g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  guint interrupt = g_unix_signal_add(SIGINT, OnSignal, nullptr);
  guint hangup = g_unix_signal_add(SIGHUP, OnSignal, nullptr);

  NSNotification launched{"NSApplicationDidFinishLaunchingNotification", &application};
  delegate->applicationDidFinishLaunching(&launched);
  application.run();

  // First the buttons: the user must not be left with one held down, whatever ended the run.
  ReleasePostedButtons();
  g_source_remove(term);
  g_source_remove(interrupt);
  g_source_remove(hangup);
  application.releaseDelegate();
  return application.exitStatus();
}
