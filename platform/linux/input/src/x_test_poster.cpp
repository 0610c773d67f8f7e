#include "tandrel/desktop/x_test_poster.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tandrel/desktop/pointer_devices.h"
#include "tandrel/desktop/x_display.h"

namespace tandrel::desktop {

namespace {

// List position to X button: primary, secondary, tertiary.
constexpr std::array<unsigned, 3> kXButtonOfIndex = {1, 3, 2};

bool userHoldsPrimary(const PointerReading& pointer) {
  // Without XInput only the merged state is left to judge by.
  if (!pointer.devices.readable) return (pointer.core & 1u) != 0;
  return (pointer.devices.physical & 1u) != 0;
}

}  // namespace

struct XTestPoster::Impl {
  DisplayPtr dpy;
  // Buttons this poster pressed and has not released: bit (n - 1) for X button n.
  std::uint32_t pressed = 0;

  // Reads the pointer's place and buttons, the core's and the devices', in one round trip.
  PointerReader reader;

  PointerReading read() { return reader.read(dpy.get()); }

  void button(unsigned x_button, bool down, PostReport& report) {
    XTestFakeButtonEvent(dpy.get(), x_button, down ? True : False, CurrentTime);
    report.changes.push_back({x_button, down});
    const std::uint32_t bit = 1u << (x_button - 1);
    pressed = down ? (pressed | bit) : (pressed & ~bit);
  }

  void moveTo(int x, int y) {
    // Screen -1: the screen the pointer is on.
    XTestFakeMotionEvent(dpy.get(), -1, x, y, CurrentTime);
  }

  // XTest posts where the pointer is, so an event at a point needs the pointer there first.
  void goTo(float x, float y, const PointerReading& before, PostReport& report) {
    const int target_x = static_cast<int>(std::lround(x));
    const int target_y = static_cast<int>(std::lround(y));
    if (before.x == target_x && before.y == target_y) return;
    moveTo(target_x, target_y);
    report.moved = true;
  }

  // Puts a pointer that goTo() moved back where it was, unless the caller wants it left there,
  // and sends everything.
  void finish(bool update_cursor, const PointerReading& before, PostReport& report) {
    if (report.moved && !update_cursor) {
      moveTo(before.x, before.y);
      report.restored = true;
    }
    XFlush(dpy.get());
  }
};

XTestPoster::XTestPoster(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XTestPoster::~XTestPoster() = default;

Result<std::unique_ptr<XTestPoster>> XTestPoster::create(const std::string& display_name) {
  auto impl = std::make_unique<Impl>();
  impl->dpy = openDisplay(display_name);
  if (!impl->dpy) return Error{ErrorCode::no_display, "cannot open the X display"};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl->dpy.get(), &event_base, &error_base, &major, &minor)) {
    return Error{ErrorCode::missing_extension, "the X display has no XTEST extension"};
  }
  return std::unique_ptr<XTestPoster>(new XTestPoster(std::move(impl)));
}

PostReport XTestPoster::post(float x, float y, bool update_cursor,
                             std::span<const bool> button_states) {
  PostReport report;
  const PointerReading before = impl_->read();
  impl_->goTo(x, y, before, report);
  const std::size_t count = std::min(button_states.size(), kXButtonOfIndex.size());
  const bool states_user_hold = count >= 2 && button_states[0];
  if (states_user_hold && !userHoldsPrimary(before)) {
    report.refused = true;
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned button = kXButtonOfIndex[i];
      const bool is_down = (before.core & (1u << (button - 1))) != 0;
      if (is_down == button_states[i]) continue;
      impl_->button(button, button_states[i], report);
    }
    // The user can let go between the check and the post. Asked after the post, the server has
    // handled both: a release it saw first is found now, and the post is taken back.
    if (states_user_hold && !report.changes.empty() && !userHoldsPrimary(impl_->read())) {
      const std::vector<ButtonChange> posted = report.changes;
      for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
        impl_->button(it->x_button, !it->down, report);
      }
      report.refused = true;
    }
  }
  impl_->finish(update_cursor, before, report);
  return report;
}

PostReport XTestPoster::post(float x, float y, bool update_cursor,
                             std::initializer_list<bool> button_states) {
  return post(x, y, update_cursor,
              std::span<const bool>(button_states.begin(), button_states.size()));
}

MenuKeyResult XTestPoster::pressMenuKey() {
  return tandrel::desktop::pressMenuKey(impl_->dpy.get());
}

PostReport XTestPoster::clickSecondaryTwice(float x, float y, bool update_cursor) {
  PostReport report;
  constexpr unsigned kSecondary = kXButtonOfIndex[1];
  const PointerReading before = impl_->read();
  impl_->goTo(x, y, before, report);
  PointerReading now = before;
  for (int click = 0; click < 2; ++click) {
    // The second check comes after the server has handled the first click.
    if (click > 0) now = impl_->read();
    if (!userHoldsPrimary(now) || (now.core & (1u << (kSecondary - 1))) != 0) {
      report.refused = true;
      break;
    }
    impl_->button(kSecondary, true, report);
    impl_->button(kSecondary, false, report);
  }
  impl_->finish(update_cursor, before, report);
  return report;
}

std::uint32_t XTestPoster::currentButtons() const {
  return impl_->read().core;
}

std::uint32_t XTestPoster::releasePressedButtons() {
  const std::uint32_t released = releaseSyntheticButtons(impl_->dpy.get(), impl_->pressed);
  impl_->pressed = 0;
  return released;
}

std::uint32_t XTestPoster::releaseLeftoverButtons() {
  const std::uint32_t released = releaseSyntheticButtons(impl_->dpy.get(), ~0u);
  impl_->pressed &= ~released;
  return released;
}

bool XTestPoster::owns(const _XDisplay* display) const {
  return display == impl_->dpy.get();
}

}  // namespace tandrel::desktop
