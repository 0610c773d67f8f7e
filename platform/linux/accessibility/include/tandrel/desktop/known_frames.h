#pragma once

// The frames that earlier lookups found for client windows, so that a lookup on the same window
// asks the application about that frame alone instead of listing all its windows. Only frames
// found by their origin (screen coordinates), where no other showing frame held the point, are
// kept, and only the latest few: each is checked again when used, and the references they hold
// keep no more than that alive.

#include <xcb/xproto.h>

#include <cstddef>
#include <deque>

#include "tandrel/desktop/atspi_hit_test.h"

namespace tandrel::desktop {

class KnownFrames {
 public:
  static constexpr std::size_t kKept = 8;

  // The frame last found for `client` of `application`, or none.
  AccessibleElement find(const AccessibleElement& application, xcb_window_t client) const;
  void remember(const AccessibleElement& application, xcb_window_t client,
                const AccessibleElement& frame);
  void forget(const AccessibleElement& application);

 private:
  struct Entry {
    AccessibleElement application;  // held, so that its address names no other application
    xcb_window_t client = 0;
    AccessibleElement frame;
    bool isFor(const AccessibleElement& of, xcb_window_t window) const;
  };
  std::deque<Entry> entries_;  // the latest first
};

}  // namespace tandrel::desktop
