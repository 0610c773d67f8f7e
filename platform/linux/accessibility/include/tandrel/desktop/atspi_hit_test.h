// The accessible element at a screen point, across the whole desktop.
//
// AT-SPI knows no stacking order, so the window comes from X: the topmost mapped
// top-level window containing the point, followed down to the window carrying
// _NET_WM_PID. The AT-SPI application with that process id gives the showing frame
// that contains the point, and get_accessible_at_point descends from there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "tandrel/desktop/error.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace tandrel::desktop {

// Owns one reference to an AtspiAccessible. Copies add a reference.
class AccessibleElement {
 public:
  AccessibleElement() = default;
  // Adopts the caller's reference.
  explicit AccessibleElement(AtspiAccessible* adopted) : object_(adopted) {}
  AccessibleElement(const AccessibleElement& other);
  AccessibleElement& operator=(const AccessibleElement& other);
  AccessibleElement(AccessibleElement&& other) noexcept;
  AccessibleElement& operator=(AccessibleElement&& other) noexcept;
  ~AccessibleElement();

  AtspiAccessible* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset();

 private:
  AtspiAccessible* object_ = nullptr;
};

// What answers at a point.
struct ElementAtPoint {
  AccessibleElement element;
  // The application the element belongs to, as the lookup found it by the window's process.
  AccessibleElement application;
  // The system's role name ("AXRow", "AXButton", ...).
  std::string role;
  // AT-SPI's own name for the answering element's role ("table cell"), for logs.
  std::string atspiRole;
  pid_t pid = 0;
};

class AtspiHitTest {
 public:
  // Opens its own X display connection ($DISPLAY) and initialises libatspi. Each call
  // gives up after `timeout`, and the whole lookup after `budget`, so neither a frozen
  // application nor a slow one with many elements holds the caller for longer.
  explicit AtspiHitTest(std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                        std::chrono::milliseconds budget = kDefaultBudget);
  // Well under the usual hold of about half a second: a contextual click that comes much
  // later than the deadline would surprise the user more than no click at all.
  static constexpr std::chrono::milliseconds kDefaultBudget{250};
  ~AtspiHitTest();
  AtspiHitTest(const AtspiHitTest&) = delete;
  AtspiHitTest& operator=(const AtspiHitTest&) = delete;

  // Synchronous; call from the thread that runs the default GLib main context. Fails with
  // no_element (nothing there: the root window, no frame), no_application (the window's
  // process is not in AT-SPI), timed_out (the application did not answer in time),
  // call_failed (an AT-SPI call failed) or no_display (no X display could be opened).
  Result<ElementAtPoint> elementAt(int screenX, int screenY);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tandrel::desktop
