// A scripted accessibility service: elements with roles at rectangles, errors on demand.
#include "SimObjects.h"

Boolean AXAPIEnabled() {
  return sim::Desktop::current().accessibilityEnabled;
}

// Every call is counted and answers a new object marked as the system-wide element.
AXUIElementRef AXUIElementCreateSystemWide() {
  sim::Desktop::current().countSystemWideElement();
  auto* element = sim::Make<AXUIElementObject>("system-wide element");
  element->typeID = sim::kElementType;
  element->systemWide = true;
  return element;
}

// The count and the whileElementQueried hook run before the arguments are checked, so even an
// illegal call is counted.
AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                         AXUIElementRef* out) {
  sim::Desktop& desktop = sim::Desktop::current();
  desktop.countElementQuery();
  if (desktop.whileElementQueried) desktop.whileElementQueried();
  sim::Object* object = sim::Lookup(application, "AXUIElementCopyElementAtPosition");
  if (object == nullptr || object->typeID != sim::kElementType || out == nullptr) {
    return kAXErrorIllegalArgument;
  }
  HIPoint point{x, y};
  // A scripted error answers every query until it is cleared, before any element is searched, and
  // leaves *out untouched.
  if (desktop.elementQueryError != kAXErrorSuccess) {
    desktop.trace("accessibility: element at " + sim::Describe(point) + " failed with " +
                  std::to_string(desktop.elementQueryError));
    return desktop.elementQueryError;
  }
  // The topmost element is the last one added that contains the point.
  const auto& elements = desktop.elements();
  // Walks from the back, so where frames overlap, the element added later wins.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if (!it->frame.contains(point)) continue;
    auto* element = sim::Make<AXUIElementObject>("element " + it->name);
    element->typeID = sim::kElementType;
    element->elementName = it->name;
    *out = element;
    desktop.trace("accessibility: element at " + sim::Describe(point) + " is " + it->name);
    return kAXErrorSuccess;
  }
  desktop.trace("accessibility: no element at " + sim::Describe(point));
  // Leaves *out untouched.
  return kAXErrorNoValue;
}

// Only AXRole is answered. The element is found again by name among the desktop's current
// elements, first match first, so one removed since it was handed out answers
// kAXErrorInvalidUIElement.
AXError AXUIElementCopyAttributeValue(AXUIElementRef elementRef, CFStringRef attribute,
                                      CFTypeRef* value) {
  sim::Desktop& desktop = sim::Desktop::current();
  sim::Object* object = sim::Lookup(elementRef, "AXUIElementCopyAttributeValue");
  if (object == nullptr || object->typeID != sim::kElementType || value == nullptr) {
    return kAXErrorIllegalArgument;
  }
  auto* element = static_cast<const AXUIElementObject*>(object);
  if (CFStringGetView(attribute) != "AXRole") return kAXErrorAttributeUnsupported;
  for (const sim::Element& e : desktop.elements()) {
    if (e.name != element->elementName) continue;
    if (e.roleError != kAXErrorSuccess) {
      desktop.trace("accessibility: role of " + e.name + " failed with " +
                    std::to_string(e.roleError));
      return e.roleError;
    }
    // An element with no role answers success with a number object instead of a string.
    if (!e.role) {
      auto* number = sim::Make<sim::Object>("role value of " + e.name + " (a number)");
      number->typeID = sim::kNumberType;
      *value = number;
      desktop.trace("accessibility: role of " + e.name + " is not a string");
      return kAXErrorSuccess;
    }
    auto* role = sim::Make<CFStringObject>("role value " + *e.role + " of " + e.name);
    role->typeID = sim::kStringType;
    role->text = *e.role;
    *value = role;
    desktop.trace("accessibility: role of " + e.name + " is " + *e.role);
    return kAXErrorSuccess;
  }
  return kAXErrorInvalidUIElement;
}
