#include "tandrel/desktop/atspi_pending_answer.h"

#include <dbus/dbus.h>

#include <utility>

namespace tandrel::desktop {

BusObject BusObject::of(AtspiAccessible* element) {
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
  DBusMessage* message =
      dbus_message_new_method_call(object.name.c_str(), object.path.c_str(), interface, method);
  if (message == nullptr) return;
  if (append(message, with) &&
      !dbus_connection_send_with_reply(object.bus, message, &pending_, timeoutMs)) {
    pending_ = nullptr;
  }
  dbus_message_unref(message);
}

PendingAnswer::~PendingAnswer() {
  release();
}

PendingAnswer::PendingAnswer(PendingAnswer&& other) noexcept
    : pending_(std::exchange(other.pending_, nullptr)),
      answer_(std::exchange(other.answer_, nullptr)),
      read_(std::exchange(other.read_, false)) {}

PendingAnswer& PendingAnswer::operator=(PendingAnswer&& other) noexcept {
  if (this != &other) {
    release();
    pending_ = std::exchange(other.pending_, nullptr);
    answer_ = std::exchange(other.answer_, nullptr);
    read_ = std::exchange(other.read_, false);
  }
  return *this;
}

void PendingAnswer::release() {
  if (pending_ != nullptr) {
    // An answer still on its way is dropped when it comes.
    if (!dbus_pending_call_get_completed(pending_)) dbus_pending_call_cancel(pending_);
    dbus_pending_call_unref(std::exchange(pending_, nullptr));
  }
  if (answer_ != nullptr) dbus_message_unref(std::exchange(answer_, nullptr));
}

DBusMessage* PendingAnswer::reply() {
  if (!read_ && pending_ != nullptr) {
    read_ = true;
    dbus_pending_call_block(pending_);
    answer_ = dbus_pending_call_steal_reply(pending_);
    if (answer_ != nullptr && dbus_message_get_type(answer_) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      dbus_message_unref(std::exchange(answer_, nullptr));
    }
  }
  return answer_;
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

}  // namespace tandrel::desktop
