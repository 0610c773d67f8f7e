#include "tandrel/desktop/atspi_asked_ahead.h"

#include <dbus/dbus.h>

#include <vector>

namespace tandrel::desktop {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

PendingAnswer propertyOf(const BusObject& object, const char* property, int timeoutMs) {
  return PendingAnswer(
      object, DBUS_INTERFACE_PROPERTIES, "Get", timeoutMs, [property](DBusMessage* message) {
        return dbus_message_append_args(message, DBUS_TYPE_STRING, &kAccessible, DBUS_TYPE_STRING,
                                        &property, DBUS_TYPE_INVALID) != 0;
      });
}

}  // namespace

AskedAhead::AskedAhead(AtspiAccessible* element, std::initializer_list<Question> questions,
                       int timeoutMs) {
  const BusObject object = BusObject::of(element);
  if (object.bus == nullptr) return;
  for (Question question : questions) {
    switch (question) {
      case Question::role:
        answer(question) = PendingAnswer(object, kAccessible, "GetRole", timeoutMs);
        break;
      case Question::state:
        answer(question) = PendingAnswer(object, kAccessible, "GetState", timeoutMs);
        break;
      case Question::child_count:
        answer(question) = propertyOf(object, "ChildCount", timeoutMs);
        break;
      case Question::parent:
        answer(question) = propertyOf(object, "Parent", timeoutMs);
        break;
    }
  }
}

std::optional<AtspiRole> AskedAhead::role() {
  DBusMessage* reply = answer(Question::role).reply();
  dbus_uint32_t role = 0;
  if (!reply ||
      !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return static_cast<AtspiRole>(role);
}

std::optional<int> AskedAhead::childCount() {
  DBusMessageIter value;
  if (!enterVariant(answer(Question::child_count).reply(), &value) ||
      dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32) {
    return std::nullopt;
  }
  dbus_int32_t count = 0;
  dbus_message_iter_get_basic(&value, &count);
  return count;
}

std::optional<bool> AskedAhead::parentIs(AtspiAccessible* candidate) {
  const BusObject expected = BusObject::of(candidate);
  if (expected.bus == nullptr) return std::nullopt;
  DBusMessageIter value;
  BusObject parent;
  if (!enterVariant(answer(Question::parent).reply(), &value) || !readBusObject(&value, &parent)) {
    return std::nullopt;
  }
  return parent == expected;
}

std::optional<bool> AskedAhead::showing() {
  DBusMessage* reply = answer(Question::state).reply();
  DBusMessageIter top;
  if (!reply || !dbus_message_iter_init(reply, &top) ||
      dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&top) != DBUS_TYPE_UINT32) {
    return std::nullopt;
  }
  // The states as a bit set, 32 to a word.
  DBusMessageIter word;
  dbus_message_iter_recurse(&top, &word);
  std::vector<dbus_uint32_t> words;
  while (dbus_message_iter_get_arg_type(&word) == DBUS_TYPE_UINT32) {
    dbus_uint32_t bits = 0;
    dbus_message_iter_get_basic(&word, &bits);
    words.push_back(bits);
    dbus_message_iter_next(&word);
  }
  constexpr unsigned kShowing = ATSPI_STATE_SHOWING;
  if (words.size() <= kShowing / 32) return std::nullopt;
  return (words[kShowing / 32] >> (kShowing % 32) & 1u) != 0;
}

}  // namespace tandrel::desktop
