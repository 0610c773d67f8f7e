#include "tandrel/desktop/atspi_quiet_cache.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace tandrel::desktop {

void stopMirroringApplications() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return;
  // Exactly the rules atspi_init adds; the bus drops one instance of each. A null error makes
  // each removal a message without a wait for the answer.
  static const char* const kMirrorRules[] = {
      "type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
      "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
      "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
      "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
  };
  for (const char* rule : kMirrorRules) dbus_bus_remove_match(bus, rule, nullptr);
  dbus_connection_flush(bus);
}

}  // namespace tandrel::desktop
