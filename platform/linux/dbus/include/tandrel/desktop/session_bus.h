// The process's one connection to the session bus, served by the default GLib main context.
//
// Every part of a program that speaks to the session bus shares it: the notifications, the
// assistive-access switch, the application that ends when the bus goes. It is a connection of
// its own (libdbus's shared one is left to the libraries that use it), it never ends the
// process when the bus goes, and it is closed when its last holder lets it go.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <string>

#include "tandrel/desktop/dbus_main_loop.h"
#include "tandrel/desktop/dbus_pointers.h"
#include "tandrel/desktop/error.h"

namespace tandrel::desktop {

class SessionBus : public std::enable_shared_from_this<SessionBus> {
 public:
  // Sees every message the connection receives, before libdbus's own handling, on the main
  // context. It may remove itself or any other filter.
  using Handler = std::function<void(DBusMessage* message)>;

  // Stops the handler when destroyed; after that it is never called.
  class Filter {
   public:
    Filter() = default;
    Filter(Filter&& other) noexcept;
    Filter& operator=(Filter&& other) noexcept;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    ~Filter();

   private:
    friend class SessionBus;
    void remove();
    std::shared_ptr<SessionBus> bus_;
    std::shared_ptr<Handler>* handler_ = nullptr;  // the filter's data, owned by libdbus
  };

  // The connection, made at the first call and shared until its last holder lets it go.
  // Fails with no_session_bus and libdbus's reason when the bus cannot be reached.
  static Result<std::shared_ptr<SessionBus>> shared();

  ~SessionBus() = default;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  DBusConnection* connection() const { return connection_.get(); }
  bool isConnected() const { return dbus_connection_get_is_connected(connection_.get()); }

  Filter addFilter(Handler handler);
  // Calls `handler` when the connection is lost (libdbus's Disconnected message), once.
  Filter whenDisconnected(std::function<void()> handler);

  // Sends `message` and blocks until its reply, for at most `timeoutMs`. An error reply is
  // call_failed, no reply in time timed_out, both with the bus's text.
  Result<MessagePtr> call(DBusMessage* message, int timeoutMs);

  // Sends a method call to the bus itself (AddMatch, RemoveMatch) with one string argument,
  // without waiting for the answer.
  void tellBus(const char* method, const std::string& argument);

 private:
  explicit SessionBus(PrivateConnectionPtr connection);

  PrivateConnectionPtr connection_;
  MainLoopBinding binding_;
};

// A match rule's value in quotes: the bus reads a quote inside one as '\''.
std::string quotedMatchValue(const std::string& value);

}  // namespace tandrel::desktop
