#pragma once

// Watches every mouse press, release and drag on an X display without grabbing anything, through
// the RECORD extension. Replies arrive on a second connection whose socket a GLib source watches,
// so the monitor costs nothing while the mouse is idle. The server records motion only while a
// button is held: a pointer that merely moves never wakes the process. A stream of drags is read
// in batches a few milliseconds apart, and before anything else of the main context runs. A drag
// made before the daemon has read the press arrives as one drag to where the pointer then is.
// Both connections are XCB's alone: the monitor finds a broken one itself and says so through
// Options::connection_lost.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tandrel/desktop/error.h"
#include "tandrel/desktop/mouse_event.h"

typedef struct _GMainContext GMainContext;

namespace tandrel::desktop {

class XRecordMonitor {
 public:
  using Handler = std::function<void(const MouseEvent&)>;

  struct Options {
    std::string display_name;         // empty: $DISPLAY
    GMainContext* context = nullptr;  // nullptr: the default main context
    std::chrono::milliseconds double_click_interval{400};
    int double_click_distance = 5;  // pixels
    // Called once, from the main context, when a connection to the server breaks or the server
    // ends the recording (it does when the control connection is cut): nothing more is handed
    // on after it. It may destroy the monitor. Unset, the monitor just falls silent.
    std::function<void()> connection_lost;
  };

  // Fails with no_display, missing_extension (no RECORD) or refused (the server would not
  // record).
  static Result<std::unique_ptr<XRecordMonitor>> create(Options options, Handler handler);
  ~XRecordMonitor();
  XRecordMonitor(const XRecordMonitor&) = delete;
  XRecordMonitor& operator=(const XRecordMonitor&) = delete;

  void setDoubleClickInterval(std::chrono::milliseconds interval);
  void setDoubleClickDistance(int pixels);

  // The next `count` presses and releases of X button `x_button` are the process's own (clicks
  // posted where a toolkit opens its menu in another way than the press the caller asked for):
  // their state is followed, but they are not handed on. Call it before the main context next
  // runs the monitor, right after posting.
  void passOver(unsigned x_button, int count);

  // The pointer's buttons as the recorded events leave them: bit (n - 1) for X button n.
  // Wheel buttons 4 to 7 never appear.
  std::uint32_t buttonsDown() const;
  bool isButtonDown(unsigned x_button) const;

 private:
  struct Impl;
  explicit XRecordMonitor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::desktop
