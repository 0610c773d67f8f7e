#pragma once

// The pointer's place on the root window without a round trip on every read: it is asked again
// only after the pointer has moved, or a second after the last answer (a warp makes no raw motion).
// The server says the pointer moved through XInput 2 raw motion on a connection of our own, which a
// GLib source watches; those events are turned off from the first one until the next read, so a
// moving pointer wakes the process at most once between two reads.

#include <memory>
#include <optional>
#include <string>

typedef struct _GMainContext GMainContext;

namespace tandrel::desktop {

struct RootPoint {
  int x = 0;
  int y = 0;
  bool operator==(const RootPoint&) const = default;
};

class PointerWatch {
 public:
  // Null without a server or without XInput 2.1 (before it, a grab hides raw events).
  static std::unique_ptr<PointerWatch> open(const std::string& display_name, GMainContext* context);
  ~PointerWatch();
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  // Empty once the connection has broken, or while the pointer is on another X screen.
  std::optional<RootPoint> position();

 private:
  struct Impl;
  explicit PointerWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::desktop
