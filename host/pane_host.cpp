#include "pane_host.h"

#include <QWidget>

#include <dlfcn.h>

PaneHost::~PaneHost() {
  leave();
  // The pane's timers and observers go with it while its views still exist; the plug-in's code
  // stays loaded until the process ends, as its classes stay registered.
  pane_.reset();
  nib_.reset();
  window_.reset();
}

tandrel::desktop::Result<void> PaneHost::load(const std::string& path) {
  using tandrel::desktop::Error;
  using tandrel::desktop::ErrorCode;
  auto fail = [](const std::string& reason) { return Error{ErrorCode::unparsable, reason}; };
  bundle_ = NSBundle::bundleWithPath(path);
  if (!bundle_)
    return fail(path + " is not a preference pane: it has no readable Contents/Info.plist.");

  std::string executable = bundle_->stringForInfoDictionaryKey("CFBundleExecutable");
  if (executable.empty()) return fail(path + " names no plug-in (CFBundleExecutable).");
  std::string plugin = path + "/Contents/Linux/" + executable;
  // Local: the plug-in's own symbols stay its own; it uses the host's copy of the seam.
  if (dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
    const char* reason = dlerror();
    return Error{ErrorCode::inaccessible,
                 "The plug-in of " + path + " cannot be loaded: " + (reason ? reason : "unknown")};
  }

  std::string principal = bundle_->stringForInfoDictionaryKey("NSPrincipalClass");
  if (principal.empty()) return fail(path + " names no principal class (NSPrincipalClass).");
  std::unique_ptr<NSObject> object = NSCreateInstanceOfClassNamed(principal);
  if (!object) return fail("The plug-in of " + path + " provides no class " + principal + ".");
  auto* pane = dynamic_cast<NSPreferencePane*>(object.get());
  if (pane == nullptr) return fail(principal + " is not a preference pane.");
  pane_.reset(dynamic_cast<NSPreferencePane*>(object.release()));
  NSBundle::addLoadedClass(typeid(*pane), bundle_.get());
  if (pane_->initWithBundle(bundle_.get()) == nullptr) {
    pane_.reset();
    return fail(principal + " could not be set up with its bundle.");
  }

  std::string nibName = bundle_->stringForInfoDictionaryKey("NSMainNibFile");
  if (nibName.empty()) return fail(path + " names no main view layout (NSMainNibFile).");
  auto nib = tandrel::desktop::Nib::load(bundle_->resourcePath() + "/" + nibName + ".ui",
                                         pane_.get(), bundle_.get());
  if (!nib) return fail("The main view of " + path + " cannot be laid out: " + nib.error().message);
  nib_ = std::move(*nib);

  NSView* mainView = nib_->mainView();
  std::string title = bundle_->stringForInfoDictionaryKey("NSPrefPaneIconLabel");
  if (title.empty()) title = bundle_->stringForInfoDictionaryKey("CFBundleName");
  window_ = std::make_unique<tandrel::desktop::Window>(mainView->frame().size, title);
  window_->addSubview(mainView);
  pane_->setMainView(mainView);
  pane_->mainViewDidLoad();
  return {};
}

void PaneHost::show() {
  if (!pane_ || shown_) return;
  shown_ = true;
  // The window is mapped first, so that an alert of willSelect stands in front of the pane; it
  // is painted only once willSelect has set the controls.
  window_->widget()->show();
  pane_->willSelect();
  pane_->didSelect();
}

void PaneHost::leave() {
  if (!pane_ || !shown_) return;
  shown_ = false;
  pane_->willUnselect();
  pane_->didUnselect();
}
