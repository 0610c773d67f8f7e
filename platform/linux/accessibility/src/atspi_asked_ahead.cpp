#include "tandrel/desktop/atspi_asked_ahead.h"

#include <dbus/dbus.h>

#include <string_view>
#include <vector>

namespace tandrel::desktop {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

// The message asking `question` of the element at `path` of the application at `bus_name`.
MessagePtr questionMessage(AskedAhead::Question question, const char* bus_name, const char* path) {
  using Question = AskedAhead::Question;
  const bool property = question == Question::child_count || question == Question::parent;
  const char* method = property                      ? "Get"
                       : question == Question::role ? "GetRole"
                                                     : "GetState";
  MessagePtr message(dbus_message_new_method_call(
      bus_name, path, property ? DBUS_INTERFACE_PROPERTIES : kAccessible, method));
  if (!message || !property) return message;
  const char* name = question == Question::child_count ? "ChildCount" : "Parent";
  if (!dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &kAccessible, DBUS_TYPE_STRING,
                                &name, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

// Steps into a property's variant: the iterator then stands on the value.
bool enterVariant(DBusMessage* reply, DBusMessageIter* value) {
  DBusMessageIter top;
  if (!dbus_message_iter_init(reply, &top) ||
      dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&top, value);
  return true;
}

}  // namespace

struct AskedAhead::Call {
  DBusPendingCall* pending = nullptr;
  MessagePtr answer;
  bool read = false;

  // The answer, or null for an error or no answer in time. Blocks only until the answer is in,
  // which it already is once a later call to the same application has answered.
  DBusMessage* reply() {
    if (!read) {
      read = true;
      dbus_pending_call_block(pending);
      answer.reset(dbus_pending_call_steal_reply(pending));
      if (answer && dbus_message_get_type(answer.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        answer.reset();
      }
    }
    return answer.get();
  }
};

void AskedAhead::CallDone::operator()(Call* call) const {
  // An answer still on its way is dropped when it comes.
  if (!dbus_pending_call_get_completed(call->pending)) dbus_pending_call_cancel(call->pending);
  dbus_pending_call_unref(call->pending);
  delete call;
}

AskedAhead::AskedAhead(AtspiAccessible* element, std::initializer_list<Question> questions,
                       int timeoutMs) {
  if (element == nullptr) return;
  const AtspiObject* object = ATSPI_OBJECT(element);
  if (object->app == nullptr || object->app->bus == nullptr || object->app->bus_name == nullptr ||
      object->path == nullptr) {
    return;
  }
  for (Question question : questions) {
    MessagePtr message = questionMessage(question, object->app->bus_name, object->path);
    DBusPendingCall* pending = nullptr;
    if (!message ||
        !dbus_connection_send_with_reply(object->app->bus, message.get(), &pending, timeoutMs) ||
        pending == nullptr) {
      continue;
    }
    calls_[static_cast<std::size_t>(question)].reset(new Call{pending, nullptr, false});
  }
}

AskedAhead::~AskedAhead() = default;

DBusMessage* AskedAhead::answer(Question question) {
  CallPtr& call = calls_[static_cast<std::size_t>(question)];
  return call ? call->reply() : nullptr;
}

std::optional<AtspiRole> AskedAhead::role() {
  DBusMessage* reply = answer(Question::role);
  dbus_uint32_t role = 0;
  if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role,
                                       DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return static_cast<AtspiRole>(role);
}

std::optional<int> AskedAhead::childCount() {
  DBusMessage* reply = answer(Question::child_count);
  DBusMessageIter value;
  if (!reply || !enterVariant(reply, &value) ||
      dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32) {
    return std::nullopt;
  }
  dbus_int32_t count = 0;
  dbus_message_iter_get_basic(&value, &count);
  return count;
}

std::optional<bool> AskedAhead::parentIs(AtspiAccessible* candidate) {
  if (candidate == nullptr) return std::nullopt;
  const AtspiObject* object = ATSPI_OBJECT(candidate);
  if (object->app == nullptr || object->app->bus_name == nullptr || object->path == nullptr) {
    return std::nullopt;
  }
  DBusMessage* reply = answer(Question::parent);
  DBusMessageIter value;
  if (!reply || !enterVariant(reply, &value) ||
      dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRUCT) {
    return std::nullopt;
  }
  DBusMessageIter field;
  dbus_message_iter_recurse(&value, &field);
  if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) return std::nullopt;
  const char* bus_name = nullptr;
  dbus_message_iter_get_basic(&field, &bus_name);
  if (!dbus_message_iter_next(&field) ||
      dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
    return std::nullopt;
  }
  const char* path = nullptr;
  dbus_message_iter_get_basic(&field, &path);
  return std::string_view(bus_name) == object->app->bus_name &&
         std::string_view(path) == object->path;
}

std::optional<bool> AskedAhead::showing() {
  DBusMessage* reply = answer(Question::state);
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
