#pragma once

// Opening a connection to an X display, and closing it once: through Xlib, or through XCB alone
// where nothing of Xlib is needed (an XCB connection costs about 30 kB, an Xlib one about 70 kB).

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace tandrel::desktop {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// On the Xvfb servers we test with, a few percent of new connections are reset by the server
// before its setup reply (measured: 3 to 25 % in a tight loop), so one refusal is not taken as
// an answer. Nothing waits between tries: a server that is not there refuses at once.
inline constexpr int kConnectTries = 10;

inline DisplayPtr openDisplay(const std::string& name) {
  for (int i = 0; i < kConnectTries; ++i) {
    if (Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str())) return DisplayPtr(d);
  }
  return nullptr;
}

struct XcbDisconnecter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnecter>;

// The same through XCB, with the display's default screen number in `screen`.
inline XcbConnectionPtr connectXcb(const std::string& name, int* screen) {
  for (int i = 0; i < kConnectTries; ++i) {
    XcbConnectionPtr c(xcb_connect(name.empty() ? nullptr : name.c_str(), screen));
    if (xcb_connection_has_error(c.get()) == 0) return c;
  }
  return nullptr;
}

// The root window of screen `screen_number` (the last one for a number past the end).
inline xcb_window_t rootWindowOf(xcb_connection_t* c, int screen_number) {
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screen.rem > 1; ++i) xcb_screen_next(&screen);
  return screen.data->root;
}

}  // namespace tandrel::desktop
