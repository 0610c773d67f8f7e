// Which failure a libatspi call's GError stands for.
#pragma once

#include <chrono>

#include "tandrel/desktop/error.h"

typedef struct _GError GError;
typedef unsigned int GQuark;

namespace tandrel::desktop {

// libatspi's own GError domain and codes, which its public headers leave out: the domain is
// the quark "atspi_error", its codes 0 for an application that is gone and 1 for a failed
// D-Bus call.
GQuark atspiErrorDomain();
enum AtspiErrorCode : int { kAtspiApplicationGone = 0, kAtspiIpcFailed = 1 };

// timed_out or call_failed. libatspi hands every failed D-Bus call on as kAtspiIpcFailed with
// the bus's text but not its error name, so an application that did not answer is told by the
// call's duration: `took` reached the `limit` the call was given. GIO's and GDBus's own
// time-outs are matched by their domain and code.
ErrorCode atspiCallFailure(const GError* error, std::chrono::milliseconds took,
                           std::chrono::milliseconds limit);

}  // namespace tandrel::desktop
