// The broadcast notifications on the session bus, every sender's, as a bus monitor sees them.
// What this runner posts itself is recorded when posted, not when the bus echoes it.
#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace replay::desktop {

class NotificationWatcher {
 public:
  // Called for each notification another process posted, from pump().
  using Seen = std::function<void(const std::string& name)>;
  explicit NotificationWatcher(Seen seen);
  ~NotificationWatcher();
  NotificationWatcher(const NotificationWatcher&) = delete;
  NotificationWatcher& operator=(const NotificationWatcher&) = delete;

  bool connected() const { return connection_ != nullptr; }
  GDBusConnection* connection() const { return connection_; }
  void post(const std::string& name);
  // Handles what has arrived, without waiting.
  void pump();

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned subscription_ = 0;
  std::string own_name_;
  Seen seen_;
};

}  // namespace replay::desktop
