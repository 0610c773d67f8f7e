/*
 * Exercises DBusBroadcast, which posts names on the bus and delivers each one to the Subscriptions
 * observing it. Recorder logs each observer's deliveries under a label. Its settle step posts a
 * sentinel and runs the main loop until the sentinel comes back, so every test compares counts
 * only after everything posted earlier has arrived. The tests cover a post reaching its own
 * poster, matching names exactly, cancelled, destroyed and moved subscriptions, a callback
 * cancelling itself, refusal of names that are not text, and a round trip with the echo child
 * process.
 */
#include "tandrel/desktop/dbus_broadcast.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_app.h"

namespace tandrel::desktop {
namespace {

using testing::ChildProcess;
using testing::pumpUntil;

// The subscription, or an inactive one (and a failed test) when observing failed.
DBusBroadcast::Subscription subscribed(Result<DBusBroadcast::Subscription> result) {
  // The test is marked failed but keeps running with a subscription that hears nothing.
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return {};
  }
  return std::move(*result);
}

// Counts what each observer received. A sentinel posted last from the same connection
// arrives after everything posted before it, so once it is in, the counts are final.
class Recorder {
 public:
  explicit Recorder(DBusBroadcast& broadcast) : broadcast_(broadcast) {
    // The sentinel is observed from construction, so its match is in place before any settle posts
    // it.
    sentinel_ =
        subscribed(broadcast_.observe("Sentinel", [this](const std::string&) { ++sentinels_; }));
  }
  DBusBroadcast::Subscription observe(const std::string& name, const std::string& as) {
    // The label is captured by value because the callback runs long after this call returns.
    return subscribed(broadcast_.observe(
        name, [this, as](const std::string& got) { received_[as].push_back(got); }));
  }
  void settle(DBusBroadcast& poster) {
    // Waiting for one more sentinel than already seen lets settle run repeatedly. For example,
    // after one settle sentinels_ is 1, so the next settle waits for 2.
    const int target = sentinels_ + 1;
    ASSERT_TRUE(poster.post("Sentinel"));
    ASSERT_TRUE(pumpUntil([&] { return sentinels_ >= target; }));
  }
  // Returns a copy. A label that never received anything reads as an empty vector, because the map
  // inserts one.
  std::vector<std::string> operator[](const std::string& as) { return received_[as]; }

 private:
  DBusBroadcast& broadcast_;
  // Held for the Recorder's lifetime; dropping it would end the sentinel's observation.
  DBusBroadcast::Subscription sentinel_;
  int sentinels_ = 0;
  std::map<std::string, std::vector<std::string>> received_;
};

TEST(DBusBroadcast, OwnPostReachesOwnObserverExactlyOnce) {
  DBusBroadcast broadcast;
  ASSERT_TRUE(broadcast.isConnected()) << broadcast.connection().error().message;
  Recorder recorder(broadcast);
  auto ping = recorder.observe("Ping", "ping");
  ASSERT_TRUE(broadcast.post("Ping"));
  recorder.settle(broadcast);
  EXPECT_EQ(recorder["ping"], std::vector<std::string>{"Ping"});
}

TEST(DBusBroadcast, ObserversMatchOnTheName) {
  DBusBroadcast broadcast;
  Recorder recorder(broadcast);
  auto ping = recorder.observe("Ping", "ping");
  auto pong = recorder.observe("Pong", "pong");
  auto update = recorder.observe("UpdatePreferences", "update");
  // The bus's match rules quote the name: a quote, a comma or a backslash in it is still text.
  auto quoted = recorder.observe("It's,a\\'name", "quoted");
  // "Pin", "ping" and "It" are near misses that must match nothing. "Pong" is posted twice, so it
  // is expected twice.
  for (const char* name :
       {"Pong", "Ping", "Pong", "Pin", "ping", "UpdatePreferences", "It", "It's,a\\'name"}) {
    ASSERT_TRUE(broadcast.post(name));
  }
  recorder.settle(broadcast);
  EXPECT_EQ(recorder["ping"], std::vector<std::string>{"Ping"});
  EXPECT_EQ(recorder["pong"], (std::vector<std::string>{"Pong", "Pong"}));
  EXPECT_EQ(recorder["update"], std::vector<std::string>{"UpdatePreferences"});
  EXPECT_EQ(recorder["quoted"], std::vector<std::string>{"It's,a\\'name"});
}

TEST(DBusBroadcast, CancelledOrDestroyedSubscriptionHearsNothing) {
  DBusBroadcast broadcast;
  Recorder recorder(broadcast);
  auto cancelled = recorder.observe("Ping", "cancelled");
  cancelled.cancel();
  EXPECT_FALSE(cancelled.active());
  { auto destroyed = recorder.observe("Ping", "destroyed"); }
  auto moved = recorder.observe("Ping", "moved");
  // Only the moved-to subscription should be live; the emptied source must not add a second
  // delivery.
  DBusBroadcast::Subscription target = std::move(moved);
  ASSERT_TRUE(broadcast.post("Ping"));
  recorder.settle(broadcast);
  EXPECT_TRUE(recorder["cancelled"].empty());
  EXPECT_TRUE(recorder["destroyed"].empty());
  EXPECT_EQ(recorder["moved"].size(), 1u);  // the move kept exactly one subscription
}

TEST(DBusBroadcast, ObserverMayCancelItselfFromItsCallback) {
  DBusBroadcast broadcast;
  Recorder recorder(broadcast);
  int calls = 0;
  DBusBroadcast::Subscription self;
  // The callback reaches self by reference, after the assignment has filled it. The first Ping
  // cancels it, so the second Ping is not delivered and calls stays 1.
  self = subscribed(broadcast.observe("Ping", [&](const std::string&) {
    ++calls;
    self.cancel();
  }));
  ASSERT_TRUE(broadcast.post("Ping"));
  ASSERT_TRUE(broadcast.post("Ping"));
  recorder.settle(broadcast);
  EXPECT_EQ(calls, 1);
}

TEST(DBusBroadcast, RejectsNamesThatAreNotText) {
  DBusBroadcast broadcast;
  for (const Result<void>& refused :
       {broadcast.post(std::string("Pi\0ng", 5)), broadcast.post("\xff\xfe")}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument);
  }
  const auto observed = broadcast.observe("\xff", [](const std::string&) {});
  ASSERT_FALSE(observed);
  EXPECT_EQ(observed.error().code, ErrorCode::invalid_argument);
}

TEST(DBusBroadcast, PingPongBetweenTwoProcesses) {
  DBusBroadcast broadcast;
  ASSERT_TRUE(broadcast.isConnected()) << broadcast.connection().error().message;
  bool ready = false;
  int pongs = 0;
  auto readySub = broadcast.observe("EchoReady", [&](const std::string&) { ready = true; });
  auto pongSub = broadcast.observe("Pong", [&](const std::string&) { ++pongs; });

  // Started only after both observers exist, so the child's EchoReady cannot arrive unheard.
  ChildProcess echo({TANDREL_BROADCAST_ECHO});
  ASSERT_TRUE(echo.started());
  ASSERT_TRUE(pumpUntil([&] { return ready; }));
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(broadcast.post("Ping"));
    // Each round waits for its own Pong before posting the next Ping, so the three pongs answer
    // three separate pings.
    ASSERT_TRUE(pumpUntil([&] { return pongs >= round; }));
  }
  ASSERT_TRUE(broadcast.post("ShutdownRequest"));
  // Flushing sends ShutdownRequest out before the test blocks on the child's exit code.
  ASSERT_TRUE(broadcast.flush());
  EXPECT_EQ(echo.wait(), 0);
  EXPECT_EQ(pongs, 3);
}

}  // namespace
}  // namespace tandrel::desktop
