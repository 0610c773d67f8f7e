#pragma once

// Counts the X errors of one display while alive, instead of letting Xlib's default handler end
// the process over a window or device that went away between two requests. Errors of other
// displays go to the handler that was installed before.

#include <X11/Xlib.h>

namespace tandrel::desktop {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    outer_ = active_;
    active_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
    active_ = outer_;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed() {
    XSync(dpy_, False);
    return errors_ > 0;
  }

 private:
  static int handle(Display* dpy, XErrorEvent* event) {
    for (ErrorTrap* trap = active_; trap != nullptr; trap = trap->outer_) {
      if (dpy == trap->dpy_) {
        ++trap->errors_;
        return 0;
      }
    }
    return active_ != nullptr && active_->previous_ != nullptr ? active_->previous_(dpy, event) : 0;
  }

  static inline ErrorTrap* active_ = nullptr;
  Display* dpy_;
  ErrorTrap* outer_ = nullptr;
  XErrorHandler previous_ = nullptr;
  int errors_ = 0;
};

}  // namespace tandrel::desktop
