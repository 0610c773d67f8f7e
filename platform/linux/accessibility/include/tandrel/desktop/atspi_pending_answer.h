#pragma once

// A question sent to an application on libatspi's own connection without waiting for the answer,
// so that several questions, or questions and a libatspi call, share one round trip: the
// application answers its messages in order.

#include <atspi/atspi.h>

#include <optional>
#include <string>

#include "tandrel/desktop/dbus_pointers.h"

namespace tandrel::desktop {

// An element as the bus names it: its application's connection and bus name, and its path.
struct BusObject {
  DBusConnection* bus = nullptr;  // libatspi's; null where the element has no application
  std::string name;
  std::string path;

  static BusObject of(AtspiAccessible* element);
  bool operator==(const BusObject& other) const { return name == other.name && path == other.path; }
};

class PendingAnswer {
 public:
  PendingAnswer() = default;
  // Sends `method` of `interface` to `object`, with the arguments `append` adds to the message.
  // The answer waits at most `timeoutMs`.
  template <class Append>
  PendingAnswer(const BusObject& object, const char* interface, const char* method, int timeoutMs,
                Append append) {
    send(object, interface, method, timeoutMs, &append,
         [](DBusMessage* message, void* with) { return (*static_cast<Append*>(with))(message); });
  }
  PendingAnswer(const BusObject& object, const char* interface, const char* method, int timeoutMs)
      : PendingAnswer(object, interface, method, timeoutMs, [](DBusMessage*) { return true; }) {}
  PendingAnswer(PendingAnswer&&) noexcept = default;
  PendingAnswer& operator=(PendingAnswer&&) noexcept = default;

  // The answer, or null for an error, no answer in time or a question never sent. Blocks until
  // the answer is in (at once when a later call to the same application has answered); read
  // once and kept.
  DBusMessage* reply();

 private:
  void send(const BusObject& object, const char* interface, const char* method, int timeoutMs,
            void* with, bool (*append)(DBusMessage*, void*));

  PendingCallPtr pending_;  // an answer still on its way when it goes is dropped when it comes
  MessagePtr answer_;
  bool read_ = false;
};

// Steps into a property's variant: the iterator then stands on the value.
bool enterVariant(DBusMessage* reply, DBusMessageIter* value);

// The questions the lookup asks this way, and their answers read; nullopt where none came.
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
PendingAnswer askAccessibleProperty(const BusObject& object, const char* property, int timeoutMs);
PendingAnswer askRole(const BusObject& object, int timeoutMs);
std::optional<AtspiRole> roleIn(PendingAnswer& answer);
std::optional<int> int32PropertyIn(PendingAnswer& answer);

// Reads an object reference, a struct of bus name and path, at the iterator.
bool readBusObject(DBusMessageIter* at, BusObject* object);

}  // namespace tandrel::desktop
