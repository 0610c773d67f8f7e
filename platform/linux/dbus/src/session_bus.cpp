/*
 * Provides a private session-bus connection that is shared through a weak pointer, so it lives
 * exactly as long as some caller holds it. Filters keep each handler in a heap-held shared_ptr
 * that libdbus owns and frees on removal. Each Filter also holds the bus, so the connection
 * outlives every registration. Blocking calls turn libdbus errors into timed_out or call_failed.
 * Calls to the bus daemon are sent without waiting for an answer.
 */
#include "tandrel/desktop/session_bus.h"

#include <utility>

namespace tandrel::desktop {

namespace {

// The handler is held by a copy of its pointer while it runs, so that it may remove its own
// filter, which frees the filter's data.
DBusHandlerResult runHandler(DBusConnection*, DBusMessage* message, void* data) {
  // The copy keeps the handler alive even if it removes its own filter and libdbus deletes `data`.
  const std::shared_ptr<SessionBus::Handler> handler =
      *static_cast<std::shared_ptr<SessionBus::Handler>*>(data);
  (*handler)(message);
  // Every filter sees every message; libdbus answers unknown method calls itself.
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void freeHandler(void* data) {
  delete static_cast<std::shared_ptr<SessionBus::Handler>*>(data);
}

}  // namespace

SessionBus::SessionBus(PrivateConnectionPtr connection)
    : connection_(std::move(connection)), binding_(connection_.get(), nullptr) {}

Result<std::shared_ptr<SessionBus>> SessionBus::shared() {
  static std::weak_ptr<SessionBus> current;
  // A live bus is reused; after the last holder lets it go, the next call connects again.
  if (std::shared_ptr<SessionBus> bus = current.lock()) return bus;
  BusError error;
  DBusConnection* raw = dbus_bus_get_private(DBUS_BUS_SESSION, error.get());
  if (raw == nullptr) return Error{ErrorCode::no_session_bus, error.message()};
  // Wrapping at once means any later exit closes and releases the connection.
  PrivateConnectionPtr connection(raw);
  // libdbus would end the process at once; the owner decides (whenDisconnected).
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  // new is used because the constructor is private. Ownership by a shared_ptr is what lets
  // addFilter call shared_from_this.
  std::shared_ptr<SessionBus> bus(new SessionBus(std::move(connection)));
  current = bus;
  return bus;
}

SessionBus::Filter SessionBus::addFilter(Handler handler) {
  Filter filter;
  filter.handler_ = new std::shared_ptr<Handler>(std::make_shared<Handler>(std::move(handler)));
  if (!dbus_connection_add_filter(connection_.get(), runHandler, filter.handler_, freeHandler)) {
    // The returned Filter has no bus, so its destructor removes nothing.
    freeHandler(std::exchange(filter.handler_, nullptr));  // out of memory: an inactive filter
    return filter;
  }
  filter.bus_ = shared_from_this();
  return filter;
}

SessionBus::Filter SessionBus::whenDisconnected(std::function<void()> handler) {
  return addFilter([handler = std::move(handler)](DBusMessage* message) {
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) handler();
  });
}

Result<MessagePtr> SessionBus::call(DBusMessage* message, int timeoutMs) {
  BusError error;
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection_.get(), message, timeoutMs, error.get());
  if (reply != nullptr) return MessagePtr(reply);
  // NO_REPLY is also what libdbus reports when its own deadline passes, so it counts as timed_out.
  const bool late = error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT) ||
                    error.is(DBUS_ERROR_TIMED_OUT);
  return Error{late ? ErrorCode::timed_out : ErrorCode::call_failed, error.message()};
}

void SessionBus::tellBus(const char* method, const std::string& argument) {
  MessagePtr message(
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method));
  if (!message) return;
  const char* text = argument.c_str();
  dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  // The bus is asked not to answer, and the message is only queued; the main loop writes it out.
  dbus_message_set_no_reply(message.get(), TRUE);
  dbus_connection_send(connection_.get(), message.get(), nullptr);
}

SessionBus::Filter::Filter(Filter&& other) noexcept
    : bus_(std::move(other.bus_)), handler_(std::exchange(other.handler_, nullptr)) {}

SessionBus::Filter& SessionBus::Filter::operator=(Filter&& other) noexcept {
  if (this != &other) {
    // The current registration is removed before this Filter takes over the other's.
    remove();
    bus_ = std::move(other.bus_);
    handler_ = std::exchange(other.handler_, nullptr);
  }
  return *this;
}

SessionBus::Filter::~Filter() {
  remove();
}

void SessionBus::Filter::remove() {
  if (bus_ && handler_ != nullptr) {
    // remove_filter must run before bus_.reset, because dropping bus_ may close the connection.
    dbus_connection_remove_filter(bus_->connection(), runHandler, handler_);  // frees handler_
  }
  handler_ = nullptr;
  bus_.reset();
}

std::string quotedMatchValue(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      // Each quote closes the quoted run, adds an escaped quote and reopens: "it's" becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace tandrel::desktop
