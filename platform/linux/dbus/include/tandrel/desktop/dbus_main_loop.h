// A libdbus connection served by a GLib main context, for as long as the binding lives.
//
// Each socket watch libdbus enables is a GLib source on the watch's file descriptor, each
// time-out (a call's reply deadline) a GLib timer source; a third source dispatches the
// connection's received messages, one per turn of the loop, so that a stream of messages
// never holds up the other sources. libdbus reads messages into its queue also while a
// blocking call waits for its reply: the dispatching source looks at the queue before the
// loop sleeps, so those messages are dispatched without waiting for more input.
#pragma once

#include <dbus/dbus.h>
#include <glib.h>

namespace tandrel::desktop {

class MainLoopBinding {
 public:
  // Serves `connection` from `context` (null: the default main context). Holds a reference to
  // both. A connection takes one binding at a time.
  MainLoopBinding(DBusConnection* connection, GMainContext* context);
  // Takes every source away again. May be called from one of the connection's own handlers.
  ~MainLoopBinding();
  MainLoopBinding(const MainLoopBinding&) = delete;
  MainLoopBinding& operator=(const MainLoopBinding&) = delete;

 private:
  DBusConnection* connection_;
  GMainContext* context_;
  GSource* dispatcher_;
};

}  // namespace tandrel::desktop
