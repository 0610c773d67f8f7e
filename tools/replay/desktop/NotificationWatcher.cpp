/*
 * Watches the session bus for one broadcast signal and passes each carried name to the callback,
 * skipping what this connection sent itself. The constructor connects, subscribes and then waits
 * on one round trip, so the subscription is live when it returns. The callback runs only while
 * pump() dispatches the default main context. If the bus cannot be reached, the object stays
 * disconnected and the destructor does nothing.
 */
#include "NotificationWatcher.h"

#include <gio/gio.h>

namespace replay::desktop {
namespace {

constexpr const char* kObjectPath = "/org/corvantix/Tandrel";
constexpr const char* kInterface = "org.corvantix.Tandrel.Notifications";
constexpr const char* kMember = "Notification";

}  // namespace

NotificationWatcher::NotificationWatcher(Seen seen) : seen_(std::move(seen)) {
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection_ == nullptr) return;
  own_name_ = g_dbus_connection_get_unique_name(connection_);
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, kInterface, kMember, kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* self = static_cast<NotificationWatcher*>(data);
        // A signal with any other payload is dropped, so the "(&s)" read below always finds
        // exactly one string.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
        // Our own posts come back from the bus too; they are filtered here by unique name.
        if (sender != nullptr && self->own_name_ == sender) return;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(&s)", &name);
        self->seen_(name);
      },
      this, nullptr);
  // The match rule is in place only once the bus has handled it: one round trip makes sure.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

NotificationWatcher::~NotificationWatcher() {
  if (connection_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  g_object_unref(connection_);
}

void NotificationWatcher::post(const std::string& name) {
  g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kInterface, kMember,
                                g_variant_new("(s)", name.c_str()), nullptr);
  // Flushing makes the signal leave before post() returns.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void NotificationWatcher::pump() {
  // Each iteration dispatches one batch of ready sources without blocking; the loop stops once
  // nothing is pending.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace replay::desktop
