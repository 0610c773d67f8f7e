#include "tandrel/desktop/pointer_devices.h"

#include <X11/Xlib.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <optional>
#include <vector>

#include "tandrel/desktop/x_display.h"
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

std::vector<DeviceQuery> askDevices(xcb_connection_t* connection, xcb_atom_t xtest_property,
                                    const std::vector<std::uint8_t>& devices) {
  std::vector<DeviceQuery> queries;
  queries.reserve(devices.size());
  for (const std::uint8_t device : devices) {
    queries.push_back(
        {xcb_input_query_device_state(connection, device),
         xcb_input_get_device_property(connection, xtest_property, XCB_ATOM_ANY, 0, 1, device, 0)});
  }
  return queries;
}

// Every reply is read, so none is left waiting in the connection.
PointerDeviceButtons answersOf(xcb_connection_t* connection, xcb_atom_t xtest_property,
                               const std::vector<DeviceQuery>& queries) {
  PointerDeviceButtons result;
  result.readable = true;
  for (const DeviceQuery& query : queries) {
    // A device unplugged since the list answers with an error: it holds nothing.
    auto state = xcbReply(connection, query.state, &xcb_input_query_device_state_reply);
    auto xtest = xcbReply(connection, query.xtest, &xcb_input_get_device_property_reply);
    if (!state) continue;
    const bool synthetic = xtest_property != XCB_ATOM_NONE && xtest && xtest->type != XCB_ATOM_NONE;
    (synthetic ? result.synthetic : result.physical) |= buttonsOf(*state);
  }
  return result;
}

// Slave pointers attached to a master: the devices whose buttons reach the core pointer.
std::vector<std::uint8_t> slavePointersIn(const xcb_input_list_input_devices_reply_t& list) {
  const xcb_input_device_info_t* devices = xcb_input_list_input_devices_devices(&list);
  const int count = xcb_input_list_input_devices_devices_length(&list);
  std::vector<std::uint8_t> slaves;
  for (int i = 0; i < count; ++i) {
    if (devices[i].device_use == XCB_INPUT_DEVICE_USE_IS_X_EXTENSION_POINTER) {
      slaves.push_back(devices[i].device_id);
    }
  }
  return slaves;
}

std::uint32_t coreButtonsOf(std::uint16_t mask) {
  std::uint32_t down = 0;
  for (unsigned b = 1; b <= 5; ++b) {
    if (mask & (XCB_BUTTON_MASK_1 << (b - 1))) down |= 1u << (b - 1);
  }
  return down;
}

bool hasInput(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  return extension != nullptr && extension->present;
}

}  // namespace

// The server marks the devices it makes for XTest with this property; none without XInput.
xcb_atom_t PointerReader::xtestProperty(xcb_connection_t* connection) {
  if (xtest_property_) return *xtest_property_;
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (hasInput(connection)) {
    constexpr char kName[] = "XTEST Device";
    if (auto reply = xcbReply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName),
                              &xcb_intern_atom_reply)) {
      atom = reply->atom;
    }
  }
  // Kept for the connection, unless it broke and the answer was none for that.
  if (xcb_connection_has_error(connection) == 0) xtest_property_ = atom;
  return atom;
}

PointerReading PointerReader::read(Display* dpy) {
  xcb_connection_t* connection = XGetXCBConnection(dpy);
  // Xlib keeps the atom once asked, for every reader of the display.
  if (!xtest_property_ && hasInput(connection)) {
    xtest_property_ = static_cast<xcb_atom_t>(XInternAtom(dpy, "XTEST Device", True));
  }
  return read(connection, DefaultRootWindow(dpy));
}

PointerReading PointerReader::read(xcb_connection_t* connection, xcb_window_t root) {
  PointerReading reading;
  const bool has_input = hasInput(connection);
  const xcb_atom_t xtest_property = xtestProperty(connection);
  const auto pointer_cookie = xcb_query_pointer(connection, root);
  std::optional<xcb_input_list_input_devices_cookie_t> list_cookie;
  std::vector<DeviceQuery> guessed;
  if (has_input) {
    list_cookie = xcb_input_list_input_devices(connection);
    guessed = askDevices(connection, xtest_property, slaves_);
  }
  if (auto pointer = xcbReply(connection, pointer_cookie, &xcb_query_pointer_reply)) {
    reading.x = pointer->root_x;
    reading.y = pointer->root_y;
    reading.core = coreButtonsOf(pointer->mask);
  }
  if (!list_cookie) return reading;
  auto list = xcbReply(connection, *list_cookie, &xcb_input_list_input_devices_reply);
  PointerDeviceButtons guessed_answers = answersOf(connection, xtest_property, guessed);
  if (!list) {
    slaves_.clear();
    return reading;
  }
  std::vector<std::uint8_t> slaves = slavePointersIn(*list);
  if (slaves == slaves_) {
    // The devices asked about are those the list names, asked in the same moment.
    reading.devices = guessed_answers;
    return reading;
  }
  slaves_ = std::move(slaves);
  reading.devices =
      answersOf(connection, xtest_property, askDevices(connection, xtest_property, slaves_));
  return reading;
}

PointerDeviceButtons readPointerDeviceButtons(Display* dpy) {
  return PointerReader().read(dpy).devices;
}

std::uint32_t releaseSyntheticButtons(xcb_connection_t* connection, xcb_window_t root,
                                      std::uint32_t which) {
  const PointerDeviceButtons held = PointerReader().read(connection, root).devices;
  const std::uint32_t stuck = held.synthetic & ~held.physical & which;
  for (unsigned b = 1; b <= 32; ++b) {
    if (stuck & (1u << (b - 1))) {
      xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(b),
                          XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
  }
  xcbSync(connection);
  return stuck;
}

std::uint32_t releaseSyntheticButtons(Display* dpy, std::uint32_t which) {
  // Xlib's own queue first, so that the releases follow whatever it still holds back.
  XFlush(dpy);
  return releaseSyntheticButtons(XGetXCBConnection(dpy), DefaultRootWindow(dpy), which);
}

Result<std::uint32_t> releaseLeftoverButtons(const std::string& display_name) {
  int screen = 0;
  XcbConnectionPtr connection = connectXcb(display_name, &screen);
  if (!connection) return Error{ErrorCode::no_display, "cannot open the X display"};
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    return Error{ErrorCode::missing_extension, "the X display has no XTEST extension"};
  }
  return releaseSyntheticButtons(connection.get(), rootWindowOf(connection.get(), screen), ~0u);
}

}  // namespace tandrel::desktop
