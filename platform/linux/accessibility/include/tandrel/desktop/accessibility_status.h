// The desktop's assistive-access switch: org.a11y.Status.IsEnabled on org.a11y.Bus
// at /org/a11y/bus, on the session bus.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tandrel/desktop/dbus_pointers.h"
#include "tandrel/desktop/error.h"
#include "tandrel/desktop/session_bus.h"

namespace tandrel::desktop {

class AccessibilityStatus {
 public:
  using ChangeHandler = std::function<void(bool enabled)>;

  // Reads the switch once (starting the accessibility bus launcher if needed) and then
  // follows PropertiesChanged on the GLib default main context.
  // Without a session bus, or when the read fails, isEnabled() is false and lastRead() says why.
  AccessibilityStatus();
  ~AccessibilityStatus();
  AccessibilityStatus(const AccessibilityStatus&) = delete;
  AccessibilityStatus& operator=(const AccessibilityStatus&) = delete;

  // A cheap read of the last known value, safe from any thread.
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  bool isConnected() const { return bus_ != nullptr; }
  // How the latest read of the switch went: no_session_bus, or call_failed with the reason
  // (also for a value that is not a boolean).
  const Result<void>& lastRead() const { return lastRead_; }

  // Called on the main context after the value changes (not for the first read).
  void setChangeHandler(ChangeHandler handler) { handler_ = std::move(handler); }

 private:
  static void onGetReply(DBusPendingCall* call, void* self);
  void onMessage(DBusMessage* message);
  void update(bool enabled);
  void refetch();

  std::shared_ptr<SessionBus> bus_;
  SessionBus::Filter filter_;
  PendingCallPtr refetching_;
  std::atomic<bool> enabled_{false};
  Result<void> lastRead_;
  ChangeHandler handler_;
};

}  // namespace tandrel::desktop
