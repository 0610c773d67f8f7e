// Distributed notifications over the D-Bus session bus.
//
// Every notification is one broadcast signal, emitted with no destination:
//   object path  /org/corvantix/Tandrel
//   interface    org.corvantix.Tandrel.Notifications
//   member       Notification
//   argument     (s) the notification name
// Observers match on the name (an arg0 match rule, so the bus filters). A process's own
// posts reach its own observers: the bus sends the signal back to every connection with a
// matching rule, the sender included, so delivery is the same for local and remote posts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tandrel/desktop/error.h"

namespace tandrel::desktop {

class DBusBroadcast {
  // The connection and the observers; shared with the subscriptions, which may outlive this.
  struct Hub;

 public:
  static constexpr const char* kObjectPath = "/org/corvantix/Tandrel";
  static constexpr const char* kInterface = "org.corvantix.Tandrel.Notifications";
  static constexpr const char* kMember = "Notification";

  using Callback = std::function<void(const std::string& name)>;

  // Stops delivery when destroyed or cancelled; after that the callback is never called.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void cancel();
    bool active() const { return id_ != 0; }

   private:
    friend class DBusBroadcast;
    std::shared_ptr<Hub> hub_;
    unsigned id_ = 0;
  };

  // Connects to the session bus (the process's shared connection, SessionBus).
  DBusBroadcast();
  ~DBusBroadcast();  // Flushes what was posted, so a post just before exit is not lost.
  DBusBroadcast(const DBusBroadcast&) = delete;
  DBusBroadcast& operator=(const DBusBroadcast&) = delete;

  bool isConnected() const { return hub_ != nullptr; }
  // How connecting went: no_session_bus with the reason when there is no connection.
  const Result<void>& connection() const { return connected_; }

  // Queues the signal. Fails with no_session_bus when not connected, invalid_argument when the
  // name is not valid UTF-8 without NUL, call_failed when the connection refuses it.
  Result<void> post(std::string_view name);

  // Delivers matching notifications on the GLib default main context. The match rule is in place on
  // the bus when this returns (unless the bus is too slow to confirm it, in which case the
  // subscription stands all the same). Fails as post() does.
  Result<Subscription> observe(std::string name, Callback callback);

  // Blocks until everything posted so far has been written to the bus.
  Result<void> flush();

 private:
  // Only while not connected: why.
  Result<void> notConnected() const;

  std::shared_ptr<Hub> hub_;  // only while connected
  Result<void> connected_;
};

}  // namespace tandrel::desktop
