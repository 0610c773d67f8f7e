// Accessibility over AT-SPI: the desktop's assistive-access switch and the element at a point.
#include <ApplicationServices/Accessibility.h>

#include "menu_opening_note.h"
#include "tandrel/desktop/linux_objects.h"

#include "tandrel/desktop/accessibility_status.h"
#include "tandrel/desktop/atspi_hit_test.h"

#include <memory>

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

tandrel::desktop::AtspiHitTest& HitTest() {
  static tandrel::desktop::AtspiHitTest hitTest;
  return hitTest;
}

AXError AXErrorFor(const tandrel::desktop::Error& error) {
  using tandrel::desktop::ErrorCode;
  switch (error.code) {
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
  const auto hit = HitTest().elementAt(int(x), int(y));
  if (!hit) return AXErrorFor(hit.error());
  NoteElementAt(x, y, hit->element);
  auto* element = new AXUIElementObject;
  element->role = hit->role;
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
