// The daemon when things go wrong: it is ended in the middle of a hold, killed, the user lets go
// while the application is slow to answer, several start at once, the X server or the session bus
// goes away. Whatever happens, no mouse button is left down on any device.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_test_fixture.h"
#include "tandrel/desktop/pointer_devices.h"
#include "tandrel/desktop/x_display.h"
#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::testing {
namespace {

using desktop::PointerDeviceButtons;
using desktop::readPointerDeviceButtons;

constexpr std::uint32_t kPrimary = 1u << 0;
constexpr std::uint32_t kSecondary = 1u << 2;
constexpr unsigned kButton2Mask = 0x200;

class FaultTest : public DaemonTest {
 protected:
  // Every slave pointer's buttons, read apart: the user's mouse and the XTEST device.
  PointerDeviceButtons devices() { return readPointerDeviceButtons(user_->display()); }

  unsigned coreButtons() {
    int x = 0, y = 0;
    unsigned mask = 0;
    user_->query(&x, &y, &mask);
    return mask & (kButton1Mask | kButton2Mask | kButton3Mask);
  }

  // A hold on a row until its menu is open: the daemon holds the secondary button now.
  void holdUntilTheMenuOpens() {
    const Point row = app_->target("row1");
    ASSERT_TRUE(pressAt(row));
    ASSERT_TRUE(secondaryPress()) << daemonLog();
    ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
    const PointerDeviceButtons held = devices();
    ASSERT_TRUE(held.readable);
    ASSERT_EQ(held.physical, kPrimary);
    ASSERT_EQ(held.synthetic, kSecondary);
  }
};

// What ends the daemon while the user holds the primary and the daemon the secondary.
struct EndingCase {
  const char* name;
  void (*end)(Daemon& daemon, NotificationBus& bus);
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

template <int kSignal>
void sendSignal(Daemon& daemon, NotificationBus&) {
  daemon.signal(kSignal);
}

const EndingCase kEndings[] = {
    {"SIGTERM", sendSignal<SIGTERM>},
    {"SIGINT", sendSignal<SIGINT>},
    {"SIGHUP", sendSignal<SIGHUP>},
    {"ShutdownRequest",
     [](Daemon&, NotificationBus& bus) { bus.post("com.corvantix.tandrel.ShutdownRequest"); }},
};

class EndedMidHold : public FaultTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndedMidHold, ReleasesTheSecondaryAndLeavesTheUsersPrimaryAlone) {
  start();
  holdUntilTheMenuOpens();
  if (HasFatalFailure()) return;
  GetParam().end(*daemon_, *bus_);
  auto status = daemon_->waitForExit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << daemon_->logText();

  PointerDeviceButtons held = devices();
  EXPECT_EQ(held.synthetic, 0u) << "the daemon's press outlived it";
  EXPECT_EQ(held.physical, kPrimary) << "the user's own hold was touched";
  release();
  held = devices();
  EXPECT_EQ(held.synthetic | held.physical, 0u);
  EXPECT_EQ(coreButtons(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Desktop, EndedMidHold, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, TheNextStartReleasesWhatAKilledDaemonLeftDown) {
  start();
  holdUntilTheMenuOpens();
  if (HasFatalFailure()) return;
  daemon_->signal(SIGKILL);
  ASSERT_TRUE(daemon_->waitForExit(10s));
  release();
  ASSERT_EQ(devices().synthetic, kSecondary) << "nothing was left down to test with";
  ASSERT_EQ(coreButtons(), unsigned(kButton3Mask));

  daemon_ = std::make_unique<Daemon>();
  ASSERT_TRUE(bus_->pingUntilPong()) << daemonLog();
  EXPECT_EQ(devices().synthetic, 0u);
  EXPECT_EQ(coreButtons(), 0u);
}

// The user lets go while the daemon waits for a frozen application to say what lies under the
// press point. The answer comes after the release: nothing may be posted, nothing left owed.
TEST_F(FaultTest, LettingGoDuringASlowLookupPostsNothingAndOwesNothing) {
  start({.assistive_access = true, .popup_delay = 1.0f, .daemon_env = {}});
  const Point row = app_->target("row1");
  ASSERT_TRUE(pressAt(row));
  // Frozen well before the hold ends at 1 s; the user lets go once the daemon is waiting for the
  // answer, which comes when the application thaws, within the daemon's 500 ms lookup timeout.
  std::this_thread::sleep_for(600ms);
  app_->signal(SIGSTOP);
  std::this_thread::sleep_for(600ms);
  release();
  std::this_thread::sleep_for(100ms);
  app_->signal(SIGCONT);
  ASSERT_TRUE(app_->waitFor("release", {{"button", "1"}}));
  // Time for whatever the daemon would post once the answer came.
  EXPECT_FALSE(secondaryPress(1500ms)) << daemonLog();
  const PointerDeviceButtons held = devices();
  EXPECT_EQ(held.synthetic | held.physical, 0u);
  EXPECT_EQ(coreButtons(), 0u);

  // Nothing was left owed or passed over: the next hold is an ordinary one.
  ASSERT_TRUE(pressAt(row));
  ASSERT_TRUE(secondaryPress()) << daemonLog();
  ASSERT_TRUE(app_->waitFor("menu-opened", {{"widget", "row"}}));
  release();
  expectOnlyTheSecondaryReleaseAfterLettingGo();
  EXPECT_EQ(devices().synthetic, 0u);
}

// The display number of $DISPLAY: "7" for ":7" or ":7.0".
std::string displayNumber() {
  std::string name = displayName();
  name = name.substr(name.rfind(':') + 1);
  return name.substr(0, name.find('.'));
}

TEST_F(FaultTest, OfDaemonsStartedTogetherUnderEverySpellingOfTheDisplayOneRuns) {
  start();
  // The fixture's daemon is one; four more race for the same display.
  const std::string number = displayNumber();
  char other_runtime[] = "/tmp/tandrel-runtime.XXXXXX";
  ASSERT_TRUE(mkdtemp(other_runtime));
  const std::vector<std::vector<std::string>> spellings = {
      {"DISPLAY=:" + number},
      {"DISPLAY=:" + number + ".0"},
      {"DISPLAY=unix:" + number},
      {"DISPLAY=:" + number, std::string("XDG_RUNTIME_DIR=") + other_runtime},
  };
  std::vector<std::unique_ptr<Daemon>> racers;
  for (const auto& env : spellings) racers.push_back(std::make_unique<Daemon>(env));
  for (auto& racer : racers) {
    auto status = racer->waitForExit(10s);
    ASSERT_TRUE(status) << "a second daemon kept running";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(racer->logText().find("already runs"), std::string::npos) << racer->logText();
  }
  EXPECT_FALSE(daemon_->waitForExit(100ms)) << "the first daemon ended: " << daemonLog();
  std::filesystem::remove_all(other_runtime);
}

TEST_F(FaultTest, OfDaemonsStartingAtTheSameMomentExactlyOneSurvives) {
  start({.assistive_access = true, .popup_delay = std::nullopt, .daemon_env = {}});
  daemon_->signal(SIGTERM);
  ASSERT_TRUE(daemon_->waitForExit(10s));
  const std::string number = displayNumber();
  std::vector<std::unique_ptr<Daemon>> racers;
  for (const char* spelling : {":", "unix:", ":", "unix:"}) {
    racers.push_back(std::make_unique<Daemon>(
        std::vector<std::string>{std::string("DISPLAY=") + spelling + number + ".0"}));
  }
  int running = 0;
  for (auto& racer : racers) {
    auto status = racer->waitForExit(3s);
    if (!status) {
      ++running;
      continue;
    }
    EXPECT_EQ(*status, 0) << racer->logText();
  }
  EXPECT_EQ(running, 1);
  EXPECT_TRUE(bus_->pingUntilPong());
}

// Where the daemon cannot start at all, it says why and fails, rather than run doing nothing.
struct MissingServiceCase {
  const char* name;
  std::vector<std::string> env;
  const char* says;
};

void PrintTo(const MissingServiceCase& c, std::ostream* out) {
  *out << c.name;
}

class MissingService : public ::testing::TestWithParam<MissingServiceCase> {};

TEST_P(MissingService, EndsTheDaemonWithAClearMessageAndAFailure) {
  const MissingServiceCase& c = GetParam();
  Daemon daemon(c.env);
  auto status = daemon.waitForExit(10s);
  ASSERT_TRUE(status) << "the daemon runs without it";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(daemon.logText().find(c.says), std::string::npos) << daemon.logText();
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, MissingService,
    ::testing::Values(MissingServiceCase{"NoDisplay", {"DISPLAY"}, "no X display"},
                      MissingServiceCase{"NoSuchDisplay", {"DISPLAY=:999"}, "no X display"},
                      MissingServiceCase{"NoSessionBus",
                                         {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"},
                                         "no session bus"}),
    [](const auto& info) { return std::string(info.param.name); });

// A private X server for the test to take away. Its number comes on its standard output.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::vector<std::string>& options = {})
      : process_(arguments(options)) {
    if (auto line = process_.readLine(10s)) name_ = ":" + *line;
  }
  const std::string& name() const { return name_; }
  void kill() { process_.signal(SIGKILL); }

 private:
  static std::vector<std::string> arguments(const std::vector<std::string>& options) {
    std::vector<std::string> all = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp"};
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), {"-screen", "0", "640x480x24"});
    return all;
  }

  ChildProcess process_;
  std::string name_;
};

size_t countOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The server's clients as X-Resource lists them, and the server's way of cutting one off.
class ServerClients {
 public:
  ServerClients() : connection_(desktop::connectXcb(displayName(), nullptr)) {}
  bool connected() const { return connection_ != nullptr; }

  // The clients the process `pid` has connected.
  std::vector<std::uint32_t> of(pid_t pid) {
    // Every client (0), with its process id.
    const xcb_res_client_id_spec_t every_pid{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::vector<std::uint32_t> clients;
    auto ids = desktop::xcbReply(c(), xcb_res_query_client_ids(c(), 1, &every_pid),
                                 &xcb_res_query_client_ids_reply);
    if (!ids) return clients;
    auto it = xcb_res_query_client_ids_ids_iterator(ids.get());
    for (; it.rem > 0; xcb_res_client_id_value_next(&it)) {
      if (xcb_res_client_id_value_value_length(it.data) == 1 &&
          *xcb_res_client_id_value_value(it.data) == static_cast<std::uint32_t>(pid)) {
        const auto& [client_id, length] = *it.data;
        clients.push_back(client_id.client);
      }
    }
    return clients;
  }

  // Those of `clients` that own a resource of the type the server registered as `type`.
  std::vector<std::uint32_t> owning(const std::vector<std::uint32_t>& clients, const char* type) {
    std::vector<std::uint32_t> owners;
    // Made, not only looked up: the server names a type with an atom the first time it lists it.
    auto atom = desktop::xcbReply(c(), xcb_intern_atom(c(), 0, std::strlen(type), type),
                                  &xcb_intern_atom_reply);
    if (!atom || atom->atom == XCB_ATOM_NONE) return owners;
    for (const std::uint32_t client : clients) {
      auto resources = desktop::xcbReply(c(), xcb_res_query_client_resources(c(), client),
                                         &xcb_res_query_client_resources_reply);
      if (!resources) continue;
      const xcb_res_type_t* types = xcb_res_query_client_resources_types(resources.get());
      const int count = xcb_res_query_client_resources_types_length(resources.get());
      for (int i = 0; i < count; ++i) {
        if (types[i].resource_type == atom->atom && types[i].count > 0) owners.push_back(client);
      }
    }
    return owners;
  }

  // Closes each client's connection from the server's side, as a window manager's kill does.
  void cut(const std::vector<std::uint32_t>& clients) {
    for (const std::uint32_t client : clients) xcb_kill_client(c(), client);
    desktop::xcbSync(c());
  }

 private:
  xcb_connection_t* c() { return connection_.get(); }
  desktop::XcbConnectionPtr connection_;
};

// The server stays, a connection of the daemon's is cut: it ends as when the server goes, and
// the releases that can still be sent are sent.
struct CutCase {
  const char* name;
  bool mid_hold;  // the menu is open: the daemon holds the secondary, the user the primary
  // Which of the daemon's clients are cut.
  std::vector<std::uint32_t> (*pick)(ServerClients& server, pid_t daemon);
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

const CutCase kCuts[] = {
    // The server ends the recording when the connection that made it goes.
    {"TheMonitorsControlConnectionMidHold", true,
     [](ServerClients& server, pid_t daemon) {
       return server.owning(server.of(daemon), "RecordContext");
     }},
    // The monitor's connections among them, and no other has anything to read at rest.
    {"EveryConnectionAtRest", false,
     [](ServerClients& server, pid_t daemon) { return server.of(daemon); }},
};

class ConnectionCut : public FaultTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  void TearDown() override {
    // A cut poster could not release its press: the next start would.
    EXPECT_TRUE(desktop::releaseLeftoverButtons(displayName()));
    FaultTest::TearDown();
  }
};

TEST_P(ConnectionCut, EndsTheDaemonWithOneLineAndAFailure) {
  const CutCase& c = GetParam();
  start();
  if (c.mid_hold) holdUntilTheMenuOpens();
  if (HasFatalFailure()) return;
  ServerClients server;
  ASSERT_TRUE(server.connected());
  const std::vector<std::uint32_t> cut = c.pick(server, daemon_->pid());
  ASSERT_FALSE(cut.empty()) << "no such connection of the daemon";
  server.cut(cut);
  auto status = daemon_->waitForExit(10s);
  ASSERT_TRUE(status) << "the daemon outlived its connection";
  EXPECT_EQ(*status, 1) << daemon_->logText();
  EXPECT_EQ(countOf(daemon_->logText(), "Lost the connection to the X display"), 1u)
      << daemon_->logText();
  if (!c.mid_hold) return;
  const PointerDeviceButtons held = devices();
  EXPECT_EQ(held.synthetic, 0u) << "the daemon's press outlived it";
  EXPECT_EQ(held.physical, kPrimary) << "the user's own hold was touched";
}

INSTANTIATE_TEST_SUITE_P(Desktop, ConnectionCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LostService, TheXServerGoingAwayMidHoldEndsTheDaemonWithOneLineAndAFailure) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  NotificationBus bus;
  ASSERT_TRUE(bus.connected());
  Daemon daemon({"DISPLAY=" + server.name()});
  ASSERT_TRUE(bus.pingUntilPong()) << daemon.logText();
  {
    std::string error;
    auto user = xuser::VirtualUser::open(server.name(), &error);
    ASSERT_TRUE(user) << error;
    user->move(100, 100);
    user->press(1);
    user->sync();
  }  // The server keeps the device's button down after the user's connection closes.
  server.kill();
  auto status = daemon.waitForExit(10s);
  ASSERT_TRUE(status) << "the daemon outlived its X server";
  EXPECT_EQ(*status, 1) << "not a clean failure (-1: ended by a signal, a crash)\n"
                        << daemon.logText();
  EXPECT_EQ(countOf(daemon.logText(), "Lost the connection to the X display"), 1u)
      << daemon.logText();
}

// A server that cannot be watched (no RECORD): the daemon's own line with the status is the one
// line about it, and the daemon still answers, as the pane needs to see it running.
TEST(LostService, AMonitorThatCannotBeInstalledIsLoggedOnceAndTheDaemonAnswers) {
  PrivateXServer server({"-extension", "RECORD"});
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  NotificationBus bus;
  ASSERT_TRUE(bus.connected());
  Daemon daemon({"DISPLAY=" + server.name()});
  ASSERT_TRUE(bus.pingUntilPong()) << daemon.logText();
  daemon.drain(300ms);
  // This server lacks XTEST as well, which the poster reports on a line of its own, at start.
  EXPECT_EQ(countOf(daemon.logText(), "Error installin Event Handler: "), 1u) << daemon.logText();
  EXPECT_EQ(countOf(daemon.logText(), "Cannot post mouse events"), 1u) << daemon.logText();
  EXPECT_EQ(countOf(daemon.logText(), "RECORD"), 0u) << daemon.logText();
  EXPECT_EQ(countOf(daemon.logText(), "watch"), 0u) << daemon.logText();
}

TEST(LostService, TheSessionBusGoingAwayEndsTheDaemonWithOneLineAndAFailure) {
  ChildProcess bus_daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  auto address = bus_daemon.readLine(10s);
  ASSERT_TRUE(address) << "dbus-daemon did not start";
  // This test's own connection is made after this, to the private bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  NotificationBus bus;
  ASSERT_TRUE(bus.connected());
  // GLib would end this test with SIGTERM when the bus goes.
  g_dbus_connection_set_exit_on_close(bus.connection(), FALSE);
  Daemon daemon({"DBUS_SESSION_BUS_ADDRESS=" + *address});
  ASSERT_TRUE(bus.pingUntilPong()) << daemon.logText();
  bus_daemon.signal(SIGKILL);
  auto status = daemon.waitForExit(10s);
  ASSERT_TRUE(status) << "the daemon outlived its session bus";
  EXPECT_EQ(*status, 1) << daemon.logText();
  EXPECT_EQ(countOf(daemon.logText(), "Lost the session bus"), 1u) << daemon.logText();
}

}  // namespace
}  // namespace tandrel::testing
