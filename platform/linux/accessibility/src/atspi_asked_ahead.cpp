/*
 * Sends the chosen questions at construction as PendingAnswers, one slot in answers_ per Question
 * value, and reads each answer only when an accessor asks for it. Each accessor blocks in reply()
 * until its answer is in. A slot that was never sent has a null reply, so its accessor yields
 * nullopt.
 */
#include "tandrel/desktop/atspi_asked_ahead.h"

#include <dbus/dbus.h>

namespace tandrel::desktop {

AskedAhead::AskedAhead(AtspiAccessible* element, std::initializer_list<Question> questions,
                       int timeoutMs) {
  const BusObject object = BusObject::of(element);
  // Without an application nothing is sent, and every accessor then answers nullopt.
  if (object.bus == nullptr) return;
  // A question listed twice replaces the earlier pending answer in the same slot.
  for (Question question : questions) {
    switch (question) {
      case Question::role:
        answer(question) = askRole(object, timeoutMs);
        break;
      case Question::state:
        answer(question) = PendingAnswer(object, kAccessibleInterface, "GetState", timeoutMs);
        break;
      case Question::child_count:
        answer(question) = askAccessibleProperty(object, "ChildCount", timeoutMs);
        break;
      case Question::parent:
        answer(question) = askAccessibleProperty(object, "Parent", timeoutMs);
        break;
    }
  }
}

std::optional<AtspiRole> AskedAhead::role() {
  return roleIn(answer(Question::role));
}

std::optional<int> AskedAhead::childCount() {
  return int32PropertyIn(answer(Question::child_count));
}

// Compares only bus name and path. It gives nullopt when the candidate has no application or the
// reply is missing or holds no object reference.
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
  constexpr unsigned kShowing = ATSPI_STATE_SHOWING;
  DBusMessageIter word;
  dbus_message_iter_recurse(&top, &word);
  for (unsigned index = 0; dbus_message_iter_get_arg_type(&word) == DBUS_TYPE_UINT32; ++index) {
    if (index == kShowing / 32) {
      dbus_uint32_t bits = 0;
      dbus_message_iter_get_basic(&word, &bits);
      return (bits >> (kShowing % 32) & 1u) != 0;
    }
    dbus_message_iter_next(&word);
  }
  // A reply with too few words to reach the showing bit reads as no answer.
  return std::nullopt;
}

}  // namespace tandrel::desktop
