/*
 * Sends AT-SPI questions over D-Bus straight to an accessible object's connection, bus name and
 * path, and reads the answers later. BusObject::of takes those three from an AtspiAccessible.
 * PendingAnswer::send posts a method call with a reply pending, and reply() blocks for it once.
 * askRole and askAccessibleProperty start the calls, and roleIn and int32PropertyIn decode the
 * answers, so several questions can be posted before any reply is waited for.
 */
#include "tandrel/desktop/atspi_pending_answer.h"

#include <dbus/dbus.h>

namespace tandrel::desktop {

BusObject BusObject::of(AtspiAccessible* element) {
  // Any missing part yields an empty BusObject, which send ignores when its bus is null.
  if (element == nullptr) return {};
  const AtspiObject* object = ATSPI_OBJECT(element);
  if (object->app == nullptr || object->app->bus == nullptr || object->app->bus_name == nullptr ||
      object->path == nullptr) {
    return {};
  }
  return {object->app->bus, object->app->bus_name, object->path};
}

void PendingAnswer::send(const BusObject& object, const char* interface, const char* method,
                         int timeoutMs, void* with, bool (*append)(DBusMessage*, void*)) {
  if (object.bus == nullptr) return;
  MessagePtr message(
      dbus_message_new_method_call(object.name.c_str(), object.path.c_str(), interface, method));
  DBusPendingCall* pending = nullptr;
  // If the message cannot be built, an argument fails to append or the send fails, pending_ is
  // left as it was and no call is tracked.
  if (message && append(message.get(), with) &&
      dbus_connection_send_with_reply(object.bus, message.get(), &pending, timeoutMs)) {
    pending_.reset(pending);
  }
}

DBusMessage* PendingAnswer::reply() {
  // read_ makes the block and the steal happen once; later calls return the stored answer, null
  // included, because a reply that has been stolen cannot be taken again.
  if (!read_ && pending_) {
    read_ = true;
    dbus_pending_call_block(pending_.get());
    answer_.reset(dbus_pending_call_steal_reply(pending_.get()));
    // Error replies are dropped, so callers get null for a failed call just as for no reply.
    if (answer_ && dbus_message_get_type(answer_.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      answer_.reset();
    }
  }
  return answer_.get();
}

bool enterVariant(DBusMessage* reply, DBusMessageIter* value) {
  DBusMessageIter top;
  if (reply == nullptr || !dbus_message_iter_init(reply, &top) ||
      dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&top, value);
  return true;
}

bool readBusObject(DBusMessageIter* at, BusObject* object) {
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_STRUCT) return false;
  DBusMessageIter field;
  dbus_message_iter_recurse(at, &field);
  if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) return false;
  const char* name = nullptr;
  dbus_message_iter_get_basic(&field, &name);
  if (!dbus_message_iter_next(&field) ||
      dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
    return false;
  }
  const char* path = nullptr;
  dbus_message_iter_get_basic(&field, &path);
  object->name = name;
  object->path = path;
  return true;
}

PendingAnswer askAccessibleProperty(const BusObject& object, const char* property, int timeoutMs) {
  return PendingAnswer(
      object, DBUS_INTERFACE_PROPERTIES, "Get", timeoutMs, [property](DBusMessage* message) {
        return dbus_message_append_args(message, DBUS_TYPE_STRING, &kAccessibleInterface,
                                        DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID) != 0;
      });
}

PendingAnswer askRole(const BusObject& object, int timeoutMs) {
  return PendingAnswer(object, kAccessibleInterface, "GetRole", timeoutMs);
}

std::optional<AtspiRole> roleIn(PendingAnswer& answer) {
  dbus_uint32_t role = 0;
  // The second reply() returns the message the first one stored, without blocking again.
  if (!answer.reply() ||
      !dbus_message_get_args(answer.reply(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return static_cast<AtspiRole>(role);
}

std::optional<int> int32PropertyIn(PendingAnswer& answer) {
  DBusMessageIter value;
  if (!enterVariant(answer.reply(), &value) ||
      dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32) {
    return std::nullopt;
  }
  dbus_int32_t number = 0;
  dbus_message_iter_get_basic(&value, &number);
  return number;
}

}  // namespace tandrel::desktop
