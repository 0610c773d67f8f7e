#include "tandrel/desktop/atspi_call_error.h"

// Only for the codes of GIO's errors; nothing of GIO is called.
#include <gio/gio.h>

namespace tandrel::desktop {

GQuark atspiErrorDomain() {
  return g_quark_from_static_string("atspi_error");
}

ErrorCode atspiCallFailure(const GError* error, std::chrono::milliseconds took,
                           std::chrono::milliseconds limit) {
  if (error == nullptr) return ErrorCode::call_failed;
  // GIO's domains by their names: a process without GIO has no errors of them, and the lookup
  // module does not load GIO only to compare with them.
  const GQuark io = g_quark_try_string("g-io-error-quark");
  const GQuark dbus = g_quark_try_string("g-dbus-error-quark");
  if ((io != 0 && g_error_matches(error, io, G_IO_ERROR_TIMED_OUT)) ||
      (dbus != 0 && (g_error_matches(error, dbus, G_DBUS_ERROR_NO_REPLY) ||
                     g_error_matches(error, dbus, G_DBUS_ERROR_TIMEOUT) ||
                     g_error_matches(error, dbus, G_DBUS_ERROR_TIMED_OUT)))) {
    return ErrorCode::timed_out;
  }
  if (g_error_matches(error, atspiErrorDomain(), kAtspiIpcFailed) && took >= limit) {
    return ErrorCode::timed_out;
  }
  return ErrorCode::call_failed;
}

}  // namespace tandrel::desktop
