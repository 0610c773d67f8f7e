#include "tandrel/desktop/pointer_devices.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <memory>

#include "tandrel/desktop/x_error_trap.h"

namespace tandrel::desktop {

namespace {

struct DeviceListFree {
  void operator()(XDeviceInfo* list) const { XFreeDeviceList(list); }
};
struct DeviceStateFree {
  void operator()(XDeviceState* state) const { XFreeDeviceState(state); }
};

// The server marks the devices it makes for XTest with this property.
bool isXTestDevice(Display* dpy, XDevice* device, Atom xtest_property) {
  if (xtest_property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetDeviceProperty(dpy, device, xtest_property, 0, 1, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

std::uint32_t buttonsOf(XDeviceState* state) {
  std::uint32_t down = 0;
  auto* input = state->data;
  for (int i = 0; i < state->num_classes; ++i) {
    if (input->c_class == ButtonClass) {
      auto* buttons = reinterpret_cast<XButtonState*>(input);
      // Bit b of the array is button b; button 0 does not exist.
      for (int b = 1; b <= 32 && b < buttons->num_buttons + 1; ++b) {
        if (buttons->buttons[b / 8] & (1 << (b % 8))) down |= 1u << (b - 1);
      }
    }
    input = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(input) + input->length);
  }
  return down;
}

}  // namespace

PointerDeviceButtons readPointerDeviceButtons(Display* dpy) {
  PointerDeviceButtons result;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return result;
  const Atom xtest_property = XInternAtom(dpy, "XTEST Device", True);
  int count = 0;
  std::unique_ptr<XDeviceInfo, DeviceListFree> list(XListInputDevices(dpy, &count));
  if (!list) return result;
  result.readable = true;
  for (int i = 0; i < count; ++i) {
    // Slave pointers attached to a master: the devices whose buttons reach the core pointer.
    if (list.get()[i].use != IsXExtensionPointer) continue;
    // A device can be unplugged between the list and the query.
    ErrorTrap trap(dpy);
    XDevice* device = XOpenDevice(dpy, list.get()[i].id);
    if (device == nullptr || trap.failed()) continue;
    std::unique_ptr<XDeviceState, DeviceStateFree> state(XQueryDeviceState(dpy, device));
    const bool synthetic = isXTestDevice(dpy, device, xtest_property);
    if (state && !trap.failed()) {
      (synthetic ? result.synthetic : result.physical) |= buttonsOf(state.get());
    }
    XCloseDevice(dpy, device);
  }
  return result;
}

std::uint32_t releaseSyntheticButtons(Display* dpy, std::uint32_t which) {
  const PointerDeviceButtons held = readPointerDeviceButtons(dpy);
  const std::uint32_t stuck = held.synthetic & ~held.physical & which;
  for (unsigned b = 1; b <= 32; ++b) {
    if (stuck & (1u << (b - 1))) XTestFakeButtonEvent(dpy, b, False, CurrentTime);
  }
  XSync(dpy, False);
  return stuck;
}

}  // namespace tandrel::desktop
