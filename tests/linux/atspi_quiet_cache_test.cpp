// What reaches the daemon's accessibility-bus connection once libatspi is told to keep no copy of
// the applications: the signals that would build the copy stay away, removals still come.

#include "tandrel/desktop/atspi_quiet_cache.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fixture_app.h"

namespace {

using tandrel::desktop::testing::pumpUntil;

std::map<std::string, int> gReceived;  // AT-SPI signals by member name

DBusHandlerResult countSignal(DBusConnection*, DBusMessage* message, void*) {
  const char* interface = dbus_message_get_interface(message);
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && interface != nullptr &&
      std::string_view(interface).starts_with("org.a11y.atspi.")) {
    ++gReceived[dbus_message_get_member(message)];
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

struct PrivateConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using ConnectionPtr = std::unique_ptr<DBusConnection, PrivateConnectionCloser>;

struct Signal {
  const char* interface;
  const char* member;
};

// One signal as an application sends it; RemoveAccessible carries the object it names.
void emit(DBusConnection* application, const Signal& signal) {
  DBusMessage* message =
      dbus_message_new_signal("/org/a11y/atspi/accessible/7", signal.interface, signal.member);
  if (std::string_view(signal.member) == "RemoveAccessible") {
    DBusMessageIter args, object;
    const char* sender = dbus_bus_get_unique_name(application);
    const char* path = "/org/a11y/atspi/accessible/7";
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &object);
    dbus_message_iter_append_basic(&object, DBUS_TYPE_STRING, &sender);
    dbus_message_iter_append_basic(&object, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&args, &object);
  }
  dbus_connection_send(application, message, nullptr);
  dbus_message_unref(message);
}

// The accessibility bus's address, as the desktop's launcher gives it on the session bus.
std::string accessibilityBusAddress() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    g_clear_error(&error);
    return "";
  }
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(session);
  if (reply == nullptr) {
    g_clear_error(&error);
    return "";
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string copy = address;
  g_variant_unref(reply);
  return copy;
}

TEST(AtspiQuietCache, TheCopyBuildingSignalsStayAwayAndRemovalsStillCome) {
  // Ours before libatspi's filter, which keeps the signals it takes for itself.
  DBusConnection* bus = atspi_get_a11y_bus();
  ASSERT_NE(bus, nullptr) << "no accessibility bus";
  ASSERT_TRUE(dbus_connection_add_filter(bus, countSignal, nullptr, nullptr));
  ASSERT_EQ(atspi_init(), 0);
  tandrel::desktop::stopMirroringApplications();
  // A round trip: the bus has taken in the removed rules before anything is sent.
  ASSERT_TRUE(dbus_bus_name_has_owner(bus, "org.freedesktop.DBus", nullptr));

  // An application of its own on the same bus.
  const std::string address = accessibilityBusAddress();
  ASSERT_FALSE(address.empty()) << "no address for the accessibility bus";
  ConnectionPtr application(dbus_connection_open_private(address.c_str(), nullptr));
  ASSERT_TRUE(application);
  ASSERT_TRUE(dbus_bus_register(application.get(), nullptr));

  const Signal copy_building[] = {
      {"org.a11y.atspi.Cache", "AddAccessible"},
      {"org.a11y.atspi.Event.Object", "ChildrenChanged"},
      {"org.a11y.atspi.Event.Object", "PropertyChange"},
      {"org.a11y.atspi.Event.Object", "StateChanged"},
  };
  for (const Signal& signal : copy_building) emit(application.get(), signal);
  // Last: a bus delivers one sender's messages in order, so once it is here the others would be.
  emit(application.get(), {"org.a11y.atspi.Cache", "RemoveAccessible"});
  dbus_connection_flush(application.get());

  ASSERT_TRUE(pumpUntil([] { return gReceived["RemoveAccessible"] > 0; }))
      << "the removal never arrived";
  for (const Signal& signal : copy_building) {
    EXPECT_EQ(gReceived[signal.member], 0) << signal.member;
  }
}

}  // namespace
