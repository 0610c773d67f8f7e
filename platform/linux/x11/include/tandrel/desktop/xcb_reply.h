#pragma once

// XCB on an Xlib display: replies and errors that XCB hands over are the caller's, freed with
// free() exactly once. Requests sent through XCB are answered in order like Xlib's, so a batch
// of them costs one round trip to the server instead of one each.

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tandrel::desktop {

struct XcbFree {
  void operator()(void* owned) const { std::free(owned); }
};

template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// The reply to a request sent with its cookie, or null when the server answered with an error
// (a window or device gone since it was listed): errors asked for this way never reach Xlib's
// error handler.
template <class Reply, class Cookie>
XcbReply<Reply> xcbReply(xcb_connection_t* connection, Cookie cookie,
                         Reply* (*wait)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  xcb_generic_error_t* raw_error = nullptr;
  XcbReply<Reply> reply(wait(connection, cookie, &raw_error));
  XcbReply<xcb_generic_error_t> error(raw_error);
  return error ? nullptr : std::move(reply);
}

// Waits until the server has handled every request sent on `connection` before, as XSync does.
inline void xcbSync(xcb_connection_t* connection) {
  const XcbReply<xcb_get_input_focus_reply_t> answer(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace tandrel::desktop
