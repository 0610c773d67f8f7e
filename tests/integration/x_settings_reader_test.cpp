// The XSettings reader against no settings manager and against xsettingsd.

#include "tandrel/desktop/x_settings_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

// After the others: Xlib's macros clash with GoogleTest's names.
#include <X11/Xlib.h>

#include "support/child_process.h"
#include "support/desktop.h"

namespace tandrel::desktop {
namespace {

using testing::displayName;

TEST(XSettings, FallsBackTo400MsWithoutAManager) {
  ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
  auto reader = XSettingsReader::open(displayName());
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->read());
  EXPECT_FALSE(reader->managedDoubleClickTime());
  EXPECT_EQ(reader->doubleClickTime(), std::chrono::milliseconds(400));
  EXPECT_EQ(reader->doubleClickTicks(), 24u);
}

// xsettingsd serving a configuration the test writes, and rewrites: xsettingsd reads it again on
// SIGHUP and updates its property.
class ManagedSettings {
 public:
  ManagedSettings() {
    char dir_template[] = "/tmp/xsettings-test.XXXXXX";
    if (mkdtemp(dir_template) != nullptr) dir_ = dir_template;
  }
  ~ManagedSettings() {
    manager_.reset();
    std::remove(config().c_str());
    rmdir(dir_.c_str());
  }
  std::string config() const { return dir_ + "/xsettingsd.conf"; }
  void write(const std::string& text) { std::ofstream(config()) << text; }
  bool start() {
    manager_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"xsettingsd", "-c", config()});
    return manager_->started();
  }
  void stop() { manager_.reset(); }

 private:
  std::string dir_;
  std::unique_ptr<testing::ChildProcess> manager_;
};

// The manager takes the selection when it is up; nothing announces that to a reader that does
// not watch but the selection itself.
std::optional<XSettings> readOnceServed(XSettingsReader& reader) {
  std::optional<XSettings> settings;
  for (int tries = 0; tries < 500 && !settings; ++tries) {
    settings = reader.read();
    if (!settings) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return settings;
}

// Replaces the manager's settings with Net/DoubleClickTime alone, in the property's own format
// (little-endian: byte order, serial, count, then the integer entry).
bool rewriteDoubleClickTime(std::int32_t ms) {
  Display* dpy = XOpenDisplay(displayName().c_str());
  if (dpy == nullptr) return false;
  const Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, "_XSETTINGS_S0", False));
  const std::string name = "Net/DoubleClickTime";
  std::vector<unsigned char> bytes = {0, 0, 0, 0};
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  u32(2);  // serial
  u32(1);  // one entry
  bytes.insert(bytes.end(), {0, 0, static_cast<unsigned char>(name.size()), 0});
  bytes.insert(bytes.end(), name.begin(), name.end());
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  u32(2);  // the entry's serial
  u32(static_cast<std::uint32_t>(ms));
  const Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  if (owner != None) {
    XChangeProperty(dpy, owner, property, property, 8, PropModeReplace, bytes.data(),
                    static_cast<int>(bytes.size()));
  }
  XCloseDisplay(dpy);
  return owner != None;
}

void requireSettingsManager() {
  ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
  ASSERT_EQ(system("command -v xsettingsd >/dev/null"), 0)
      << "xsettingsd missing: tools/headless-desktop --install installs it";
}

TEST(XSettings, ReadsTheManagersDoubleClickTime) {
  requireSettingsManager();
  ManagedSettings managed;
  managed.write("Net/DoubleClickTime 250\nNet/ThemeName \"Adwaita\"\n");
  auto reader = XSettingsReader::open(displayName());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(managed.start());
  auto settings = readOnceServed(*reader);
  ASSERT_TRUE(settings) << "xsettingsd never took the selection";
  EXPECT_EQ(settings->values.at("Net/ThemeName"), XSettingValue(std::string("Adwaita")));
  EXPECT_EQ(reader->managedDoubleClickTime(), std::chrono::milliseconds(250));
  EXPECT_EQ(reader->doubleClickTicks(), 15u);
}

// What a manager serves and what the daemon counts with: kept within 100 ms to 2 s.
struct ServedCase {
  const char* name;
  int served_ms;
  int used_ms;
};

class ServedDoubleClickTime : public ::testing::TestWithParam<ServedCase> {};

TEST_P(ServedDoubleClickTime, IsKeptInTheSaneRange) {
  requireSettingsManager();
  const ServedCase& c = GetParam();
  ManagedSettings managed;
  managed.write("Net/DoubleClickTime " + std::to_string(c.served_ms) + "\n");
  auto reader = XSettingsReader::open(displayName());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(managed.start());
  ASSERT_TRUE(readOnceServed(*reader));
  EXPECT_EQ(reader->managedDoubleClickTime(), std::chrono::milliseconds(c.served_ms));
  EXPECT_EQ(reader->doubleClickTime(), std::chrono::milliseconds(c.used_ms));
  EXPECT_EQ(reader->doubleClickTicks(), millisecondsToTicks(std::chrono::milliseconds(c.used_ms)));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ServedDoubleClickTime,
    ::testing::Values(ServedCase{"OneMillisecond", 1, 100}, ServedCase{"EightMilliseconds", 8, 100},
                      ServedCase{"Shortest", 100, 100}, ServedCase{"Usual", 400, 400},
                      ServedCase{"Longest", 2000, 2000}, ServedCase{"AMinute", 60000, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XSettings, AWatchingReaderFollowsTheManagersChanges) {
  requireSettingsManager();
  ManagedSettings managed;
  managed.write("Net/DoubleClickTime 250\n");
  auto reader = XSettingsReader::open(displayName());
  ASSERT_TRUE(reader);
  testing::MainContext context;
  std::vector<std::chrono::milliseconds> seen;
  reader->watch(context.get(), [&] { seen.push_back(reader->doubleClickTime()); });

  // A manager that starts announces itself.
  ASSERT_TRUE(managed.start());
  ASSERT_TRUE(testing::pumpUntil(context.get(), [&] {
    return !seen.empty() && seen.back() == std::chrono::milliseconds(250);
  })) << "the new manager went unnoticed";

  // The manager rewrites its settings: the test writes the property on its window, as the
  // manager does when its settings change.
  ASSERT_TRUE(rewriteDoubleClickTime(600));
  EXPECT_TRUE(testing::pumpUntil(context.get(), [&] {
    return seen.back() == std::chrono::milliseconds(600);
  })) << "the changed setting went unnoticed";

  // The manager goes away: back to the value of a desktop without one.
  managed.stop();
  EXPECT_TRUE(testing::pumpUntil(context.get(), [&] {
    return seen.back() == kFallbackDoubleClickTime;
  })) << "the manager's end went unnoticed";
}

}  // namespace
}  // namespace tandrel::desktop
