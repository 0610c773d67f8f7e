/*
 * Checks that atspiCallFailure sorts a failed call into timed_out or call_failed using only the
 * error's domain and code and how long the call took against a 250 ms limit. Each FailureCase
 * builds a GError from its domain, code and message, and one parametrised test compares the result
 * with the expected code. A separate test covers a call that reports no error at all.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tandrel/desktop/atspi_call_error.h"

namespace tandrel::desktop {
namespace {

using std::chrono::milliseconds;

struct FailureCase {
  const char* name;
  // A function rather than a GQuark value, because the domains are only obtained by calling a
  // function when the test runs, while the case table is built before that.
  GQuark (*domain)();
  int code;
  const char* message;
  // How long the failed call ran. The test compares it with a 250 ms limit.
  milliseconds took;
  ErrorCode expected;
};

GQuark atspiDomain() {
  return atspiErrorDomain();
}
GQuark ioDomain() {
  return G_IO_ERROR;
}
GQuark dbusDomain() {
  return G_DBUS_ERROR;
}

class AtspiCallFailure : public ::testing::TestWithParam<FailureCase> {};

// The text is the bus's and says nothing to the decision: a message that reads like a time-out
// on a quick failure is a failed call, and a silent application is a time-out whatever it says.
TEST_P(AtspiCallFailure, IsToldByDomainCodeAndDuration) {
  const FailureCase& c = GetParam();
  // g_error_new_literal takes the message as plain text, so nothing in it is read as a format.
  GError* error = g_error_new_literal(c.domain(), c.code, c.message);
  EXPECT_EQ(atspiCallFailure(error, c.took, milliseconds(250)), c.expected);
  g_error_free(error);
}

// Traced: an IPC failure at exactly 250 ms or at 900 ms is timed_out, so reaching the limit is
// enough. The same code at 3 ms is call_failed, even when the text says NoReply. A gone
// application is call_failed even at 900 ms. GIO TIMED_OUT and GDBus NO_REPLY are timed_out even
// at 0 ms. CANCELLED and UNKNOWN_OBJECT are call_failed whatever their text says.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtspiCallFailure,
    ::testing::Values(
        FailureCase{"SilentApplication", atspiDomain, kAtspiIpcFailed, "Did not receive a reply",
                    milliseconds(250), ErrorCode::timed_out},
        FailureCase{"SilentApplicationLate", atspiDomain, kAtspiIpcFailed, "", milliseconds(900),
                    ErrorCode::timed_out},
        FailureCase{"ObjectGoneQuickly", atspiDomain, kAtspiIpcFailed,
                    "Method GetExtents is not provided", milliseconds(3), ErrorCode::call_failed},
        FailureCase{"QuickFailureThatSaysNoReply", atspiDomain, kAtspiIpcFailed,
                    "org.freedesktop.DBus.Error.NoReply: timed out", milliseconds(3),
                    ErrorCode::call_failed},
        FailureCase{"ApplicationGone", atspiDomain, kAtspiApplicationGone,
                    "The application no longer exists", milliseconds(900), ErrorCode::call_failed},
        FailureCase{"GioTimedOut", ioDomain, G_IO_ERROR_TIMED_OUT, "", milliseconds(0),
                    ErrorCode::timed_out},
        FailureCase{"GioCancelled", ioDomain, G_IO_ERROR_CANCELLED, "Timeout was reached",
                    milliseconds(900), ErrorCode::call_failed},
        FailureCase{"GDBusNoReply", dbusDomain, G_DBUS_ERROR_NO_REPLY, "", milliseconds(0),
                    ErrorCode::timed_out},
        FailureCase{"GDBusUnknownObject", dbusDomain, G_DBUS_ERROR_UNKNOWN_OBJECT, "timed out",
                    milliseconds(0), ErrorCode::call_failed}),
    [](const auto& info) { return std::string(info.param.name); });

// A null error is call_failed even after 900 ms, past the limit.
TEST(AtspiCallFailure, NoErrorAtAllIsAFailedCall) {
  EXPECT_EQ(atspiCallFailure(nullptr, milliseconds(900), milliseconds(250)),
            ErrorCode::call_failed);
}

}  // namespace
}  // namespace tandrel::desktop
