#include "tandrel/desktop/accessibility_status.h"

#include <cstring>
#include <optional>
#include <utility>

namespace tandrel::desktop {

namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kInterface = "org.a11y.Status";
constexpr const char* kProperty = "IsEnabled";
// Long enough for the bus launcher to be started on demand.
constexpr int kCallTimeoutMs = 3000;

std::string changeRule() {
  return std::string("type='signal',sender='") + kBusName + "',interface='" +
         DBUS_INTERFACE_PROPERTIES + "',member='PropertiesChanged',path='" + kPath + "',arg0='" +
         kInterface + "'";
}

MessagePtr getRequest() {
  MessagePtr request(
      dbus_message_new_method_call(kBusName, kPath, DBUS_INTERFACE_PROPERTIES, "Get"));
  const char* interface = kInterface;
  const char* property = kProperty;
  if (request && !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface,
                                           DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
    request.reset();
  }
  return request;
}

// The boolean inside a variant the iterator is at, if it holds one.
std::optional<bool> booleanIn(DBusMessageIter* at) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_VARIANT) return std::nullopt;
  DBusMessageIter value;
  dbus_message_iter_recurse(at, &value);
  if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t enabled = FALSE;
  dbus_message_iter_get_basic(&value, &enabled);
  return enabled != FALSE;
}

// The reply of Properties.Get is (v); the switch is a boolean inside it.
std::optional<bool> readReply(DBusMessage* reply) {
  DBusMessageIter args;
  if (!dbus_message_has_signature(reply, DBUS_TYPE_VARIANT_AS_STRING) ||
      !dbus_message_iter_init(reply, &args)) {
    return std::nullopt;
  }
  return booleanIn(&args);
}

// What a PropertiesChanged signal (sa{sv}as) of org.a11y.Status says about the switch.
struct Change {
  std::optional<bool> value;  // the new value, when it came with the signal
  bool invalidated = false;   // it changed, and must be read again
};

std::optional<Change> changeOf(DBusMessage* message) {
  if (!dbus_message_is_signal(message, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged") ||
      !dbus_message_has_path(message, kPath) || !dbus_message_has_signature(message, "sa{sv}as")) {
    return std::nullopt;
  }
  DBusMessageIter args;
  dbus_message_iter_init(message, &args);
  const char* interface = nullptr;
  dbus_message_iter_get_basic(&args, &interface);
  if (std::strcmp(interface, kInterface) != 0) return std::nullopt;

  Change change;
  dbus_message_iter_next(&args);
  DBusMessageIter entries;
  dbus_message_iter_recurse(&args, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* name = nullptr;
    dbus_message_iter_get_basic(&entry, &name);
    if (std::strcmp(name, kProperty) != 0) continue;
    dbus_message_iter_next(&entry);
    change.value = booleanIn(&entry);  // not a boolean: as if it had not come
    break;
  }
  if (change.value) return change;

  dbus_message_iter_next(&args);
  DBusMessageIter names;
  dbus_message_iter_recurse(&args, &names);
  for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&names)) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&names, &name);
    if (std::strcmp(name, kProperty) == 0) change.invalidated = true;
  }
  return change;
}

}  // namespace

AccessibilityStatus::AccessibilityStatus() {
  Result<std::shared_ptr<SessionBus>> bus = SessionBus::shared();
  if (!bus) {
    lastRead_ = Error{ErrorCode::no_session_bus,
                      "cannot connect to the session bus: " + bus.error().message};
    return;
  }
  bus_ = std::move(*bus);
  filter_ = bus_->addFilter([this](DBusMessage* message) { onMessage(message); });
  // Subscribed before the first read, so a change between the two is not lost: the bus takes
  // a connection's messages in order.
  bus_->tellBus("AddMatch", changeRule());

  MessagePtr request = getRequest();
  if (!request) {
    lastRead_ = Error{ErrorCode::call_failed, "cannot read org.a11y.Status.IsEnabled: no memory"};
    return;
  }
  Result<MessagePtr> reply = bus_->call(request.get(), kCallTimeoutMs);
  if (!reply) {
    lastRead_ = Error{ErrorCode::call_failed,
                      "cannot read org.a11y.Status.IsEnabled: " + reply.error().message};
  } else if (std::optional<bool> enabled = readReply(reply->get()); !enabled) {
    lastRead_ = Error{ErrorCode::call_failed, "org.a11y.Status.IsEnabled is not a boolean"};
  } else {
    enabled_.store(*enabled, std::memory_order_relaxed);
  }
}

AccessibilityStatus::~AccessibilityStatus() {
  refetching_.reset();
  if (bus_) bus_->tellBus("RemoveMatch", changeRule());
}

void AccessibilityStatus::update(bool enabled) {
  lastRead_ = {};
  const bool previous = enabled_.exchange(enabled, std::memory_order_relaxed);
  if (previous != enabled && handler_) handler_(enabled);
}

void AccessibilityStatus::refetch() {
  MessagePtr request = getRequest();
  DBusPendingCall* call = nullptr;
  if (!request ||
      !dbus_connection_send_with_reply(bus_->connection(), request.get(), &call, kCallTimeoutMs) ||
      call == nullptr) {
    lastRead_ = Error{ErrorCode::call_failed,
                      "cannot read org.a11y.Status.IsEnabled: the connection is closed"};
    return;
  }
  // An earlier read still on its way is cancelled: the newest answer is the one that counts.
  refetching_.reset(call);
  dbus_pending_call_set_notify(call, &AccessibilityStatus::onGetReply, this, nullptr);
}

void AccessibilityStatus::onGetReply(DBusPendingCall* call, void* self) {
  auto* status = static_cast<AccessibilityStatus*>(self);
  MessagePtr reply(dbus_pending_call_steal_reply(call));
  // Answered: nothing left to cancel. (A destroyed status cancelled its call, so this never
  // runs for one.)
  dbus_pending_call_unref(status->refetching_.release());
  if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    BusError error;
    dbus_set_error_from_message(error.get(), reply.get());
    status->lastRead_ =
        Error{ErrorCode::call_failed, "cannot read org.a11y.Status.IsEnabled: " + error.message()};
  } else if (std::optional<bool> enabled = reply ? readReply(reply.get()) : std::nullopt) {
    status->update(*enabled);
  } else {
    status->lastRead_ =
        Error{ErrorCode::call_failed, "cannot read org.a11y.Status.IsEnabled: not a boolean"};
  }
}

void AccessibilityStatus::onMessage(DBusMessage* message) {
  const std::optional<Change> change = changeOf(message);
  if (!change) return;
  if (change->value) {
    update(*change->value);
  } else if (change->invalidated) {
    refetch();
  }
}

}  // namespace tandrel::desktop
