/*
 * Opens an X display, finds the XTEST slave pointer and asks the root window for raw motion and
 * raw button events from all devices. take() then drains the queue. It follows the pointer from
 * each device's motion, clamped to the screen, and turns XTEST button presses and releases into
 * PostedButton records carrying that position and the server time. Impl holds what open and take
 * share: the connection, the XInput opcode, the XTEST device id, the tracked position and the
 * screen size. take must only be called on a watcher that open returned.
 */
#include "PostedEventWatcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace replay::desktop {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// X button numbers in the scenario's order: the secondary button is X's 3.
int ScenarioButton(int x_button) {
  // For example, X button 3 becomes 2 and X button 2 becomes 3; a 0 result makes take drop the
  // event.
  switch (x_button) {
    case 1:
      return 1;
    case 3:
      return 2;
    case 2:
      return 3;
    default:
      return 0;  // wheels and extra buttons are not posted by the daemon
  }
}

// The first two valuators of a raw event, where present: x and y.
bool Valuators(const XIRawEvent& raw, bool use_raw, double* x, double* y) {
  const double* values = use_raw ? raw.raw_values : raw.valuators.values;
  int index = 0;
  bool has_x = false, has_y = false;
  // The values array holds only the set axes, packed, so index counts set bits. With only axis 1
  // set, y takes values[0] and x keeps its old value.
  for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 2; ++axis) {
    if (!XIMaskIsSet(raw.valuators.mask, axis)) continue;
    if (axis == 0) *x = values[index], has_x = true;
    if (axis == 1) *y = values[index], has_y = true;
    ++index;
  }
  return has_x || has_y;
}

}  // namespace

struct PostedEventWatcher::Impl {
  std::unique_ptr<Display, DisplayCloser> display;
  int opcode = 0;
  // Stays -1 when no device matches, and then open fails.
  int xtest_pointer = -1;
  // The pointer's position, followed through every device's motion in server order.
  double x = 0, y = 0;
  int width = 0, height = 0;
};

PostedEventWatcher::PostedEventWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PostedEventWatcher::~PostedEventWatcher() = default;

std::unique_ptr<PostedEventWatcher> PostedEventWatcher::open(const std::string& name,
                                                             std::string* error) {
  auto impl = std::make_unique<Impl>();
  // An empty name passes nullptr, so Xlib falls back to the DISPLAY environment variable.
  impl->display.reset(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
  Display* display = impl->display.get();
  if (display == nullptr) return *error = "cannot open display " + name, nullptr;
  // Sends 2.2 as the requested version; a server without XInput 2.2 makes XIQueryVersion fail.
  int event = 0, failure = 0, major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &impl->opcode, &event, &failure) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    return *error = "no XInput 2.2 on the display", nullptr;
  }
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    // If several devices match, the last one listed wins.
    if (devices[i].use == XISlavePointer &&
        std::strcmp(devices[i].name, "Virtual core XTEST pointer") == 0) {
      impl->xtest_pointer = devices[i].deviceid;
    }
  }
  XIFreeDeviceInfo(devices);
  if (impl->xtest_pointer < 0) return *error = "no XTEST pointer device", nullptr;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  // Selecting for all devices, not just XTEST, lets take follow motion from the real mouse too.
  XIEventMask mask{XIAllDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

  Window root, child;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned buttons = 0;
  // Seeds the tracked position, since relative devices report only deltas.
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x,
                &win_y, &buttons);
  impl->x = root_x;
  impl->y = root_y;
  impl->width = DisplayWidth(display, DefaultScreen(display));
  impl->height = DisplayHeight(display, DefaultScreen(display));
  // Flushes the selection so events after open returns are not missed.
  XSync(display, False);
  return std::unique_ptr<PostedEventWatcher>(new PostedEventWatcher(std::move(impl)));
}

std::vector<PostedButton> PostedEventWatcher::take() {
  std::vector<PostedButton> posted;
  Display* display = impl_->display.get();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != impl_->opcode ||
        !XGetEventData(display, cookie)) {
      continue;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    // Each event comes once from its device and once more from the master it drives.
    if (raw->deviceid != raw->sourceid) {
      XFreeEventData(display, cookie);
      continue;
    }
    const bool from_xtest = raw->sourceid == impl_->xtest_pointer;
    if (cookie->evtype == XI_RawMotion) {
      // Starts from the tracked position, so an axis missing from the event keeps its value.
      double x = impl_->x, y = impl_->y;
      if (from_xtest) {
        // XTest moves to a screen point: its valuators are absolute.
        Valuators(*raw, true, &x, &y);
      } else {
        // A mouse reports movements; the processed values are what moved the pointer.
        double dx = 0, dy = 0;
        if (Valuators(*raw, false, &dx, &dy)) x += dx, y += dy;
      }
      // With width 1024, x at 1020 and dx 10, the clamp gives 1023.
      impl_->x = std::clamp(x, 0.0, double(impl_->width - 1));
      impl_->y = std::clamp(y, 0.0, double(impl_->height - 1));
    } else if (from_xtest) {
      // For raw button events, detail carries the X button number.
      const int button = ScenarioButton(raw->detail);
      if (button != 0) {
        posted.push_back({button, cookie->evtype == XI_RawButtonPress, int(std::lround(impl_->x)),
                          int(std::lround(impl_->y)), std::uint32_t(raw->time)});
      }
    }
    XFreeEventData(display, cookie);
  }
  return posted;
}

}  // namespace replay::desktop
