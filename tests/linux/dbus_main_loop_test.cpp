// A libdbus connection served by a GLib main context (MainLoopBinding): replies come in through
// the socket watch, a reply's deadline through a time-out, messages a blocking call left in the
// queue through the dispatching source, and a binding may end from one of its own handlers.
#include <dbus/dbus.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/desktop.h"
#include "tandrel/desktop/dbus_main_loop.h"
#include "tandrel/desktop/dbus_pointers.h"

namespace tandrel::desktop {
namespace {

using namespace std::chrono_literals;
using tandrel::testing::MainContext;
using tandrel::testing::pumpUntil;

constexpr const char* kPath = "/org/corvantix/Tandrel/Test";
constexpr const char* kInterface = "org.corvantix.Tandrel.Test";

// A connection of the test's own to the session bus; no loop serves it until a test binds it.
PrivateConnectionPtr connect() {
  BusError error;
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, error.get());
  EXPECT_NE(connection, nullptr) << error.message();
  if (connection != nullptr) dbus_connection_set_exit_on_disconnect(connection, FALSE);
  return PrivateConnectionPtr(connection);
}

// Counts the test's signals that reach a connection; the handler may do more.
class SignalCounter {
 public:
  explicit SignalCounter(DBusConnection* connection) : connection_(connection) {
    BusError error;
    dbus_bus_add_match(connection, "type='signal',interface='org.corvantix.Tandrel.Test'",
                       error.get());  // blocks until the bus has the rule
    EXPECT_FALSE(error.isSet()) << error.message();
    dbus_connection_add_filter(connection, &SignalCounter::filter, this, nullptr);
  }
  ~SignalCounter() { dbus_connection_remove_filter(connection_, &SignalCounter::filter, this); }
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;

  int count() const { return count_; }
  void onSignal(std::function<void()> then) { then_ = std::move(then); }

 private:
  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self) {
    auto* counter = static_cast<SignalCounter*>(self);
    if (dbus_message_is_signal(message, kInterface, "Test")) {
      ++counter->count_;
      if (counter->then_) counter->then_();
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  DBusConnection* connection_;
  int count_ = 0;
  std::function<void()> then_;
};

void emit(DBusConnection* connection) {
  MessagePtr signal(dbus_message_new_signal(kPath, kInterface, "Test"));
  ASSERT_TRUE(dbus_connection_send(connection, signal.get(), nullptr));
}

MessagePtr getIdCall(const char* destination) {
  return MessagePtr(
      dbus_message_new_method_call(destination, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId"));
}

TEST(MainLoopBinding, MessagesABlockingCallLeftInTheQueueAreDispatched) {
  MainContext context;
  PrivateConnectionPtr connection = connect();
  ASSERT_TRUE(connection);
  MainLoopBinding binding(connection.get(), context.get());
  SignalCounter counter(connection.get());

  // The bus sends the signal back before it answers the call, so the blocking call reads it
  // into the queue: the socket then has nothing more to say, and only the queue tells.
  emit(connection.get());
  BusError error;
  MessagePtr reply(dbus_connection_send_with_reply_and_block(
      connection.get(), getIdCall(DBUS_SERVICE_DBUS).get(), 5000, error.get()));
  ASSERT_TRUE(reply) << error.message();
  EXPECT_EQ(counter.count(), 0);
  EXPECT_TRUE(pumpUntil(
      context.get(), [&] { return counter.count() == 1; }, 5s));
}

// An asynchronous call to the bus, answered, and to a peer that reads nothing, whose answer
// only the reply's deadline brings (libdbus's own NoReply error).
struct ReplyCase {
  const char* name;
  bool silentPeer;
  int expectedType;
  const char* expectedError;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

class MainLoopBindingReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(MainLoopBindingReply, ArrivesThroughTheLoop) {
  const ReplyCase& c = GetParam();
  MainContext context;
  PrivateConnectionPtr connection = connect();
  PrivateConnectionPtr silent = connect();  // never served: it answers nothing
  ASSERT_TRUE(connection && silent);
  MainLoopBinding binding(connection.get(), context.get());

  MessagePtr call =
      getIdCall(c.silentPeer ? dbus_bus_get_unique_name(silent.get()) : DBUS_SERVICE_DBUS);
  DBusPendingCall* raw = nullptr;
  ASSERT_TRUE(dbus_connection_send_with_reply(connection.get(), call.get(), &raw, 300));
  ASSERT_NE(raw, nullptr);
  PendingCallPtr pending(raw);
  EXPECT_TRUE(pumpUntil(
      context.get(), [&] { return dbus_pending_call_get_completed(pending.get()); }, 5s));

  MessagePtr reply(dbus_pending_call_steal_reply(pending.get()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(dbus_message_get_type(reply.get()), c.expectedType);
  if (c.expectedError != nullptr) {
    EXPECT_STREQ(dbus_message_get_error_name(reply.get()), c.expectedError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callee, MainLoopBindingReply,
    ::testing::Values(ReplyCase{"Bus", false, DBUS_MESSAGE_TYPE_METHOD_RETURN, nullptr},
                      ReplyCase{"SilentPeer", true, DBUS_MESSAGE_TYPE_ERROR, DBUS_ERROR_NO_REPLY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainLoopBinding, MayEndFromItsOwnHandlerAndThenServesNothing) {
  MainContext context;
  PrivateConnectionPtr connection = connect();
  ASSERT_TRUE(connection);
  auto binding = std::make_unique<MainLoopBinding>(connection.get(), context.get());
  SignalCounter counter(connection.get());
  counter.onSignal([&] { binding.reset(); });

  emit(connection.get());
  emit(connection.get());
  ASSERT_TRUE(pumpUntil(
      context.get(), [&] { return counter.count() >= 1; }, 5s));
  EXPECT_EQ(binding, nullptr);
  // The second signal is on the socket or in the queue, and nothing serves either any more.
  EXPECT_FALSE(pumpUntil(
      context.get(), [&] { return counter.count() > 1; }, 300ms));
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace tandrel::desktop
