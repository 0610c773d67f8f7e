// Accessibility over AT-SPI: the desktop's assistive-access switch and the element at a point.
#include <ApplicationServices/Accessibility.h>

#include "menu_opening_note.h"
#include "tandrel/desktop/linux_objects.h"

#include <Foundation/NSLog.h>
#include <dlfcn.h>

#include "linux_bundle.h"
#include "tandrel/desktop/accessibility_module.h"
#include "tandrel/desktop/accessibility_status.h"
#include "tandrel/desktop/process_memory.h"

#include <string>

struct AXUIElementObject : tandrel::desktop::Object {
  AXUIElementObject() : Object(tandrel::desktop::kElementType) {}
  bool systemWide = false;
  std::string role;
};

namespace {

tandrel::desktop::AccessibilityStatus& Status() {
  static tandrel::desktop::AccessibilityStatus status;
  return status;
}

// The lookup module's entry points, from the bundle's PlugIns folder, loaded at the first call
// and kept; null (said once in the log) when it cannot be loaded.
struct LookupModule {
  tandrel::desktop::RoleAtFunction roleAt = nullptr;
  tandrel::desktop::MenuOpeningAtFunction menuOpeningAt = nullptr;
};

const LookupModule& Module() {
  static const LookupModule module = [] {
    const std::string path = tandrel::desktop::BundlePathOfExecutable() + "/Contents/PlugIns/" +
                             tandrel::desktop::kAccessibilityModule;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* roleAt = handle ? dlsym(handle, tandrel::desktop::kRoleAtSymbol) : nullptr;
    void* menuOpeningAt = handle ? dlsym(handle, tandrel::desktop::kMenuOpeningAtSymbol) : nullptr;
    if (roleAt == nullptr || menuOpeningAt == nullptr) {
      const char* why = dlerror();
      NSLog("Error dlopen %s: %s", path.c_str(), why ? why : "no entry point");
      return LookupModule{};
    }
    return LookupModule{reinterpret_cast<tandrel::desktop::RoleAtFunction>(roleAt),
                        reinterpret_cast<tandrel::desktop::MenuOpeningAtFunction>(menuOpeningAt)};
  }();
  return module;
}

AXError AXErrorFor(tandrel::desktop::ErrorCode code) {
  using tandrel::desktop::ErrorCode;
  switch (code) {
    case ErrorCode::no_element:
      return kAXErrorNoValue;
    case ErrorCode::no_application:
    case ErrorCode::timed_out:
      return kAXErrorCannotComplete;
    default:
      return kAXErrorFailure;
  }
}

}  // namespace

Boolean AXAPIEnabled() {
  return Status().isEnabled();
}

AXUIElementRef AXUIElementCreateSystemWide() {
  auto* element = new AXUIElementObject;
  element->systemWide = true;
  return element;
}

AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                         AXUIElementRef* out) {
  if (application == nullptr || !application->systemWide || out == nullptr) {
    return kAXErrorIllegalArgument;
  }
  const tandrel::desktop::RoleAtFunction roleAt = Module().roleAt;
  if (roleAt == nullptr) return kAXErrorFailure;
  char role[64];
  const int error = roleAt(int(x), int(y), role, sizeof role);
  // What the lookup freed, after the click that follows it.
  tandrel::desktop::TrimProcessMemorySoon();
  if (error != 0) return AXErrorFor(static_cast<tandrel::desktop::ErrorCode>(error - 1));
  auto* element = new AXUIElementObject;
  element->role = role;
  *out = element;
  return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef* value) {
  if (element == nullptr || value == nullptr) return kAXErrorIllegalArgument;
  if (CFStringGetView(attribute) != "AXRole") return kAXErrorAttributeUnsupported;
  if (element->systemWide) {
    *value = new CFStringObject("AXSystemWide");
    return kAXErrorSuccess;
  }
  *value = new CFStringObject(element->role);
  return kAXErrorSuccess;
}

namespace tandrel::desktop {

MenuOpening TakeMenuOpeningAt(float x, float y) {
  // A contextual click follows the lookup that loaded the module and found the element.
  const MenuOpeningAtFunction menuOpeningAt = Module().menuOpeningAt;
  const int way = menuOpeningAt != nullptr ? menuOpeningAt(x, y) : 0;
  // Anything the module does not name is the plain press.
  return way == int(MenuOpening::menuKey) || way == int(MenuOpening::twoSecondaryClicks)
             ? MenuOpening(way)
             : MenuOpening::secondaryPress;
}

}  // namespace tandrel::desktop
