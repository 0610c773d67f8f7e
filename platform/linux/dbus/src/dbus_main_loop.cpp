#include "tandrel/desktop/dbus_main_loop.h"

#include <glib-unix.h>

namespace tandrel::desktop {

namespace {

// The dispatching source: ready while the connection has received messages left to dispatch.
struct DispatchSource {
  GSource source;
  DBusConnection* connection;  // the binding's reference
};

bool hasMessages(GSource* source) {
  DBusConnection* connection = reinterpret_cast<DispatchSource*>(source)->connection;
  return dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS;
}

gboolean prepareDispatch(GSource* source, gint* timeout) {
  *timeout = -1;
  return hasMessages(source);
}

gboolean checkDispatch(GSource* source) {
  return hasMessages(source);
}

gboolean dispatchMessage(GSource* source, GSourceFunc, gpointer) {
  // A handler may end the binding, and with it the binding's reference.
  DBusConnection* connection =
      dbus_connection_ref(reinterpret_cast<DispatchSource*>(source)->connection);
  dbus_connection_dispatch(connection);
  dbus_connection_unref(connection);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs dispatchFuncs = {prepareDispatch, checkDispatch, dispatchMessage,
                              nullptr,         nullptr,       nullptr};

// The sources of watches and time-outs are kept as the watch's or time-out's data, with a
// reference of their own.
void destroySource(GSource* source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
}

GIOCondition conditionOf(unsigned flags) {
  unsigned condition = G_IO_ERR | G_IO_HUP;
  if (flags & DBUS_WATCH_READABLE) condition |= G_IO_IN;
  if (flags & DBUS_WATCH_WRITABLE) condition |= G_IO_OUT;
  return static_cast<GIOCondition>(condition);
}

unsigned flagsOf(GIOCondition condition) {
  unsigned flags = 0;
  if (condition & G_IO_IN) flags |= DBUS_WATCH_READABLE;
  if (condition & G_IO_OUT) flags |= DBUS_WATCH_WRITABLE;
  if (condition & G_IO_ERR) flags |= DBUS_WATCH_ERROR;
  if (condition & G_IO_HUP) flags |= DBUS_WATCH_HANGUP;
  return flags;
}

gboolean onWatchReady(gint, GIOCondition condition, gpointer watch) {
  // libdbus may remove the watch, and so destroy this source, while it handles it.
  dbus_watch_handle(static_cast<DBusWatch*>(watch), flagsOf(condition));
  return G_SOURCE_CONTINUE;
}

void startWatch(DBusWatch* watch, GMainContext* context) {
  GSource* source =
      g_unix_fd_source_new(dbus_watch_get_unix_fd(watch), conditionOf(dbus_watch_get_flags(watch)));
  g_source_set_callback(source, G_SOURCE_FUNC(onWatchReady), watch, nullptr);
  g_source_set_static_name(source, "D-Bus watch");
  g_source_attach(source, context);
  dbus_watch_set_data(watch, source, nullptr);
}

void stopWatch(DBusWatch* watch, void*) {
  destroySource(static_cast<GSource*>(dbus_watch_get_data(watch)));
  dbus_watch_set_data(watch, nullptr, nullptr);
}

dbus_bool_t addWatch(DBusWatch* watch, void* context) {
  if (dbus_watch_get_enabled(watch)) startWatch(watch, static_cast<GMainContext*>(context));
  return TRUE;
}

void toggleWatch(DBusWatch* watch, void* context) {
  stopWatch(watch, context);
  addWatch(watch, context);
}

gboolean onTimeout(gpointer timeout) {
  dbus_timeout_handle(static_cast<DBusTimeout*>(timeout));
  return G_SOURCE_CONTINUE;
}

void stopTimeout(DBusTimeout* timeout, void*) {
  destroySource(static_cast<GSource*>(dbus_timeout_get_data(timeout)));
  dbus_timeout_set_data(timeout, nullptr, nullptr);
}

dbus_bool_t addTimeout(DBusTimeout* timeout, void* context) {
  if (!dbus_timeout_get_enabled(timeout)) return TRUE;
  // libdbus calls the time-out again every interval until it is removed or disabled.
  GSource* source = g_timeout_source_new(static_cast<guint>(dbus_timeout_get_interval(timeout)));
  g_source_set_callback(source, onTimeout, timeout, nullptr);
  g_source_set_static_name(source, "D-Bus time-out");
  g_source_attach(source, static_cast<GMainContext*>(context));
  dbus_timeout_set_data(timeout, source, nullptr);
  return TRUE;
}

void toggleTimeout(DBusTimeout* timeout, void* context) {
  stopTimeout(timeout, context);
  addTimeout(timeout, context);
}

// Received messages can be queued outside the loop (by a blocking call, or on another
// thread): the loop is woken to look at the queue again.
void onDispatchStatus(DBusConnection*, DBusDispatchStatus status, void* context) {
  if (status == DBUS_DISPATCH_DATA_REMAINS)
    g_main_context_wakeup(static_cast<GMainContext*>(context));
}

void wakeUp(void* context) {
  g_main_context_wakeup(static_cast<GMainContext*>(context));
}

}  // namespace

MainLoopBinding::MainLoopBinding(DBusConnection* connection, GMainContext* context)
    : connection_(dbus_connection_ref(connection)),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      dispatcher_(g_source_new(&dispatchFuncs, sizeof(DispatchSource))) {
  reinterpret_cast<DispatchSource*>(dispatcher_)->connection = connection_;
  g_source_set_static_name(dispatcher_, "D-Bus dispatch");
  g_source_attach(dispatcher_, context_);
  // The setters fail only when memory runs out, which GLib does not survive either.
  dbus_connection_set_watch_functions(connection_, addWatch, stopWatch, toggleWatch, context_,
                                      nullptr);
  dbus_connection_set_timeout_functions(connection_, addTimeout, stopTimeout, toggleTimeout,
                                        context_, nullptr);
  dbus_connection_set_dispatch_status_function(connection_, onDispatchStatus, context_, nullptr);
  dbus_connection_set_wakeup_main_function(connection_, wakeUp, context_, nullptr);
}

MainLoopBinding::~MainLoopBinding() {
  // Clearing the functions removes every watch and time-out through the old ones.
  dbus_connection_set_watch_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus_connection_set_timeout_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus_connection_set_dispatch_status_function(connection_, nullptr, nullptr, nullptr);
  dbus_connection_set_wakeup_main_function(connection_, nullptr, nullptr, nullptr);
  destroySource(dispatcher_);
  dbus_connection_unref(connection_);
  g_main_context_unref(context_);
}

}  // namespace tandrel::desktop
