// Owning pointers for the libdbus values the Linux desktop code holds, and libdbus's error
// struct as a scoped value: each is released exactly once, the way libdbus asks for it.
#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace tandrel::desktop {

struct DBusMessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// A call still waiting for its reply is cancelled first, so that its reply handler never runs
// after the owner has gone.
struct DBusPendingCallRelease {
  void operator()(DBusPendingCall* call) const {
    dbus_pending_call_cancel(call);
    dbus_pending_call_unref(call);
  }
};
using PendingCallPtr = std::unique_ptr<DBusPendingCall, DBusPendingCallRelease>;

// A connection of our own (not libdbus's shared one) must be closed before its last reference
// goes.
struct DBusConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using PrivateConnectionPtr = std::unique_ptr<DBusConnection, DBusConnectionClose>;

// A DBusError that is initialised when made and freed when it goes.
class BusError {
 public:
  BusError() { dbus_error_init(&error_); }
  ~BusError() { dbus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  DBusError* get() { return &error_; }
  bool isSet() const { return dbus_error_is_set(&error_); }
  bool is(const char* name) const { return dbus_error_has_name(&error_, name); }
  // The error's text for a log line, or `fallback` when none is set.
  std::string message(const char* fallback = "unknown error") const {
    return isSet() && error_.message != nullptr ? error_.message : fallback;
  }

 private:
  DBusError error_;
};

}  // namespace tandrel::desktop
