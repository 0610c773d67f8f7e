#include "tandrel/desktop/pointer_devices.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xinput.h>

#include <vector>

#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {

namespace {

// Bit b of the reply's array is button b; button 0 does not exist.
std::uint32_t buttonsOf(const xcb_input_query_device_state_reply_t& state) {
  std::uint32_t down = 0;
  auto classes = xcb_input_query_device_state_classes_iterator(&state);
  for (; classes.rem > 0; xcb_input_input_state_next(&classes)) {
    if (classes.data->class_id != XCB_INPUT_INPUT_CLASS_BUTTON) continue;
    const auto* buttons = reinterpret_cast<const xcb_input_button_state_t*>(classes.data);
    for (int b = 1; b <= 32 && b < buttons->num_buttons + 1; ++b) {
      if (buttons->buttons[b / 8] & (1 << (b % 8))) down |= 1u << (b - 1);
    }
  }
  return down;
}

// The requests asked of one slave pointer, answered together after the whole batch is sent.
struct DeviceQuery {
  xcb_input_query_device_state_cookie_t state;
  xcb_input_get_device_property_cookie_t xtest;
};

}  // namespace

PointerDeviceButtons readPointerDeviceButtons(Display* dpy) {
  PointerDeviceButtons result;
  xcb_connection_t* connection = XGetXCBConnection(dpy);
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  if (extension == nullptr || !extension->present) return result;
  // The server marks the devices it makes for XTest with this property.
  const Atom xtest_property = XInternAtom(dpy, "XTEST Device", True);
  auto list = xcbReply(connection, xcb_input_list_input_devices(connection),
                       &xcb_input_list_input_devices_reply);
  if (!list) return result;
  result.readable = true;
  // Slave pointers attached to a master: the devices whose buttons reach the core pointer. All
  // their questions go out before the first answer is read.
  const xcb_input_device_info_t* devices = xcb_input_list_input_devices_devices(list.get());
  const int count = xcb_input_list_input_devices_devices_length(list.get());
  std::vector<DeviceQuery> queries;
  for (int i = 0; i < count; ++i) {
    if (devices[i].device_use != XCB_INPUT_DEVICE_USE_IS_X_EXTENSION_POINTER) continue;
    DeviceQuery query{};
    query.state = xcb_input_query_device_state(connection, devices[i].device_id);
    query.xtest = xcb_input_get_device_property(connection, xtest_property, XCB_ATOM_ANY, 0, 1,
                                                devices[i].device_id, 0);
    queries.push_back(query);
  }
  for (const DeviceQuery& query : queries) {
    // A device unplugged since the list answers with an error: it holds nothing.
    auto state = xcbReply(connection, query.state, &xcb_input_query_device_state_reply);
    auto xtest = xcbReply(connection, query.xtest, &xcb_input_get_device_property_reply);
    if (!state) continue;
    const bool synthetic = xtest_property != None && xtest && xtest->type != XCB_ATOM_NONE;
    (synthetic ? result.synthetic : result.physical) |= buttonsOf(*state);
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
