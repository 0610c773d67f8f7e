// Accessibility over AT-SPI: the desktop's assistive-access switch and the element at a point.
#include <ApplicationServices/Accessibility.h>

#include "LinuxObjects.h"

#include <Foundation/NSLog.h>
#include <accessibility_module.h>
#include <accessibility_status.h>
#include <atspi_hit_test.h>
#include <dlfcn.h>

#include <string>

#include "LinuxBundle.h"

// role stays empty for the system-wide element; it is set only for elements found at a point.
struct AXUIElementObject : linux_desktop::Object {
  AXUIElementObject() : Object(linux_desktop::kElementType) {}
  bool systemWide = false;
  std::string role;
};

namespace {

tandrel::desktop::AccessibilityStatus& Status() {
  static tandrel::desktop::AccessibilityStatus status;
  return status;
}

// The lookup module from the bundle's PlugIns folder, loaded at the first call and kept; null
// (said once in the log) when it cannot be loaded.
tandrel::desktop::RoleAtFunction RoleAt() {
  // Made once, so a load failure is logged once and later calls get null without trying again.
  static const tandrel::desktop::RoleAtFunction function = [] {
    const std::string path = linux_desktop::BundlePathOfExecutable() + "/Contents/PlugIns/" +
                             tandrel::desktop::kAccessibilityModule;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? dlsym(module, tandrel::desktop::kRoleAtSymbol) : nullptr;
    if (symbol == nullptr) {
      const char* why = dlerror();
      NSLog("Error dlopen %s: %s", path.c_str(), why ? why : "no entry point");
      return tandrel::desktop::RoleAtFunction{nullptr};
    }
    return reinterpret_cast<tandrel::desktop::RoleAtFunction>(symbol);
  }();
  return function;
}

// No element at the point gives kAXErrorNoValue. No application or a time-out gives
// kAXErrorCannotComplete, and any other code gives kAXErrorFailure.
AXError AXErrorFor(int hitTestError) {
  using tandrel::desktop::AtspiHitTest;
  switch (hitTestError) {
    case AtspiHitTest::kNoElementAtPoint:
      return kAXErrorNoValue;
    case AtspiHitTest::kNoApplication:
      return kAXErrorCannotComplete;
    case AtspiHitTest::kTimedOut:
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
  // Only the system-wide element can be asked for the element at a point.
  if (application == nullptr || !application->systemWide || out == nullptr) {
    return kAXErrorIllegalArgument;
  }
  tandrel::desktop::RoleAtFunction roleAt = RoleAt();
  if (roleAt == nullptr) return kAXErrorFailure;
  char role[64];
  // The coordinates are truncated toward zero, so 10.7 becomes 10. The module is told the buffer
  // holds 64 bytes.
  const int error = roleAt(int(x), int(y), role, sizeof role);
  if (error != 0) return AXErrorFor(error);
  auto* element = new AXUIElementObject;
  element->role = role;
  *out = element;
  return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef* value) {
  if (element == nullptr || value == nullptr) return kAXErrorIllegalArgument;
  // AXRole is the only attribute answered.
  if (CFStringGetView(attribute) != "AXRole") return kAXErrorAttributeUnsupported;
  if (element->systemWide) {
    *value = new CFStringObject("AXSystemWide");
    return kAXErrorSuccess;
  }
  *value = new CFStringObject(element->role);
  return kAXErrorSuccess;
}
