#include "tandrel/desktop/atspi_call_error.h"

#include <gio/gio.h>

namespace tandrel::desktop {

GQuark atspiErrorDomain() {
  return g_quark_from_static_string("atspi_error");
}

ErrorCode atspiCallFailure(const GError* error, std::chrono::milliseconds took,
                           std::chrono::milliseconds limit) {
  if (error == nullptr) return ErrorCode::call_failed;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
    return ErrorCode::timed_out;
  }
  if (g_error_matches(error, atspiErrorDomain(), kAtspiIpcFailed) && took >= limit) {
    return ErrorCode::timed_out;
  }
  return ErrorCode::call_failed;
}

}  // namespace tandrel::desktop
