#include "DesktopRunner.h"

#include <Observations.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "DesktopDaemons.h"
#include "NotificationWatcher.h"
#include "PaneWindow.h"
#include "PostedEventWatcher.h"
#include "SceneClock.h"
#include "support/daemon.h"
#include "support/desktop.h"
#include "support/sample_app.h"
#include "virtual_user.h"

namespace replay::desktop {
namespace {

using namespace std::chrono_literals;
using tandrel::testing::ChildProcess;
using tandrel::testing::Daemon;

// Without a settings manager the double-click interval is 400 ms: 24 ticks of 1/60 s.
constexpr double kHeadlessDoubleClickTicks = 24;
// How long an expectation without a window may wait for its event: the real desktop is late.
constexpr double kGrace = 5.0;
// Events are stamped by the server; the runner reads them a little later.
constexpr double kReadingLag = 0.2;
// How long nothing must come for "expect no-more".
constexpr double kQuiet = 0.5;
constexpr auto kPollEvery = 1ms;
// Lateness of an action that the scenario's time absorbs.
constexpr double kLateEnough = 0.005;
// A child's output is looked at this long each time: ChildProcess waits whole milliseconds, so
// anything shorter would not look at all.
constexpr auto kGlance = 2ms;

const char* const kModifierKeys[][2] = {{"shift", "Shift_L"},
                                        {"control", "Control_L"},
                                        {"option", "Alt_L"},
                                        {"command", "Super_L"},
                                        {"caps-lock", "Caps_Lock"}};

// What a user does with the real window; leaving, unloading and quitting belong to the
// simulated host, and the assistive-access settings open another program.
const std::set<std::string> kRealPaneActions = {
    "show", "on", "off", "slider", "release-slider", "state", "accessibility", "dismiss-alert"};

bool Whole(double value) {
  return value == std::floor(value);
}

std::string Option(const Step& step, const std::string& key) {
  for (std::size_t i = 2; i + 1 < step.words.size(); i += 2) {
    if (step.words[i] == key) return step.words[i + 1];
  }
  return {};
}

std::vector<std::string> Modifiers(const Step& step) {
  std::vector<std::string> keys;
  std::stringstream list(Option(step, "modifiers"));
  for (std::string name; std::getline(list, name, ',');) {
    for (const auto& [word, key] : kModifierKeys) {
      if (name == word) keys.emplace_back(key);
    }
  }
  return keys;
}

// The X button of a scenario button: the secondary is X's 3.
unsigned XButton(int button) {
  return button == 2 ? 3u : button == 3 ? 2u : 1u;
}

int ScenarioButton(int x_button) {
  return x_button == 3 ? 2 : x_button == 2 ? 3 : x_button;
}

// The message of a line the daemon wrote to its log; anything else it writes (a library's
// warning) is kept whole.
std::string LogMessage(const std::string& line) {
  auto logged = ParseLogLine(line);
  return logged ? logged->message : line;
}

class Runner {
 public:
  explicit Runner(std::ostream& out)
      : out_(out), bus_([this](const std::string& name) { onNotification(name); }) {}

  ~Runner() {
    // The window lets go of its slider; the daemon it launched is not the runner's child.
    if (paneOpened_) {
      pane_.reset();
      EndDesktopDaemons();
    }
    // Never leave the emulated user's buttons or keys down.
    if (user_) {
      for (unsigned button = 1; button <= 3; ++button) {
        if (userHolds_[button]) user_->release(button);
      }
      user_->sync();
    }
  }

  int run(const Scenario& scenario) {
    if (!setUp()) return -1;
    for (const Step& step : scenario.steps) {
      if (step.at) {
        if (!timeStarted_) startTime();
        stepTime_ = *step.at;
        pollUntil(stepTime_, [] { return false; });
      }
      if (step.command != "expect" && timeStarted_) catchUp();
      if (!perform(step)) return -1;
    }
    return failures_;
  }

 private:
  bool setUp() {
    const std::string display = tandrel::testing::displayName();
    if (display.empty()) return fail("no DISPLAY: run inside tools/headless-desktop");
    if (!bus_.connected()) return fail("no session bus");
    std::string error;
    posted_ = PostedEventWatcher::open(display, &error);
    if (!posted_) return fail("cannot watch posted events: " + error);
    user_ = tandrel::xuser::VirtualUser::open(display, &error);
    if (!user_) return fail("no emulated user: " + error);
    // Assistive access is on unless the scenario says otherwise, as on the simulated desktop.
    if (!tandrel::testing::setAssistiveAccess(bus_.connection(), true)) {
      return fail("cannot switch assistive access on");
    }
    return true;
  }

  bool fail(const std::string& why) {
    print(clock_.now(), "replay", "cannot run: " + why);
    return false;
  }

  void print(double time, const std::string& who, const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f", time);
    out_ << stamp << "  " << who << std::string(20 - std::min<std::size_t>(who.size(), 19), ' ')
         << text << std::endl;
  }

  // Scenario time 0 is the first timed step: what comes before it (starting the application
  // and the daemon) takes the real desktop its own while.
  void startTime() {
    const double shift = clock_.now();
    clock_.start();
    observations_.shift(shift);
    timeStarted_ = true;
  }

  // A loaded machine wakes the runner late now and then. The scenario's time then waits for the
  // action, so that windows count from when the user really acted, as on the simulated desktop.
  void catchUp() {
    const double late = clock_.now() - stepTime_;
    if (late <= kLateEnough) return;
    clock_.hold(late);
    observations_.shift(late);
    print(stepTime_, "replay",
          "the runner was " + std::to_string(int(late * 1000)) +
              " ms late: the scenario's time waited");
  }

  void onNotification(const std::string& name) {
    if (launching_ && name == "com.corvantix.tandrel.Pong") {
      ++launchPongs_;
      return;
    }
    observations_.add(Stream::notification, clock_.now(), name);
    print(clock_.now(), "session bus", "notification " + name);
  }

  void collect() {
    bus_.pump();
    for (const PostedButton& b : posted_->take()) {
      const double time = clock_.fromServerTime(b.server_time);
      const std::string event = DescribePosted(b.button, b.down, b.x, b.y);
      observations_.add(Stream::posted, time, event);
      print(time, "Tandrel.app", "posted " + event);
    }
    if (app_) {
      while (auto text = app_->readLine(kGlance)) {
        tandrel::testing::AppLine line = tandrel::testing::parseAppLine(*text);
        if (line.kind != "press" && line.kind != "release") continue;
        const auto root = line.point("root");
        const double time = clock_.fromServerTime(
            std::uint32_t(std::strtoul(line.fields["time"].c_str(), nullptr, 10)));
        const std::string event = DescribeReceived(
            line.kind == "press", ScenarioButton(line.number("button")), root.x, root.y);
        observations_.add(Stream::received, time, event);
        print(time, "application", event + " on " + line.fields["widget"]);
      }
    }
    if (pane_) {
      while (auto text = pane_->readLine(kGlance)) {
        if (auto logged = ParseLogLine(*text)) {
          observations_.add(Stream::log, clock_.now(), logged->message);
          print(clock_.now(), logged->process, "log: " + logged->message);
        } else {
          print(clock_.now(), "preferences", *text);
        }
      }
    }
    if (daemon_) {
      daemon_->drain(kGlance);
      for (; daemonLines_ < daemon_->log().size(); ++daemonLines_) {
        const std::string message = LogMessage(daemon_->log()[daemonLines_]);
        observations_.add(Stream::log, clock_.now(), message);
        print(clock_.now(), "Tandrel.app", "log: " + message);
      }
    }
  }

  template <typename Done>
  void pollUntil(double sceneTime, Done done) {
    for (;;) {
      collect();
      if (done() || clock_.now() >= sceneTime) return;
      std::this_thread::sleep_for(kPollEvery);
    }
  }

  bool startApplication() {
    if (app_) return true;
    std::vector<std::string> argv = {"/usr/bin/python3", TANDREL_LAYOUT_APP};
    argv.insert(argv.end(), layout_.begin(), layout_.end());
    app_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"GDK_BACKEND=x11"});
    for (;;) {
      auto line = app_->readLine(20s);
      if (!line) return fail("the layout application did not start");
      if (line->starts_with("ready ")) break;
    }
    print(clock_.now(), "application",
          "laid out: " + std::to_string(layout_.size()) + " element(s)");
    return true;
  }

  bool launch() {
    if (!layout_.empty() && !startApplication()) return false;
    daemon_ = std::make_unique<Daemon>();
    if (!daemon_->started()) return fail("the daemon did not start");
    print(clock_.now(), "Tandrel.app", "started: " + tandrel::testing::daemonExecutable());
    // The daemon subscribes and installs its monitor in one step: its first pong says it
    // watches the mouse. These pings and pongs are the runner's, not the scenario's.
    launching_ = true;
    launchPongs_ = 0;
    const double deadline = clock_.now() + 15.0;
    while (launchPongs_ == 0 && clock_.now() < deadline) {
      bus_.post("com.corvantix.tandrel.Ping");
      pollUntil(std::min(deadline, clock_.now() + 1.0), [&] { return launchPongs_ > 0; });
    }
    // A pong to a ping that crossed the first one is still the runner's.
    if (launchPongs_ > 0) pollUntil(clock_.now() + 0.2, [] { return false; });
    launching_ = false;
    if (launchPongs_ == 0) return fail("the daemon never answered a ping");
    return true;
  }

  bool daemonRunning() {
    if (!daemon_ || exitStatus_) return false;
    if (auto status = daemon_->waitForExit(kGlance)) {
      exitStatus_ = status;
      print(clock_.now(), "Tandrel.app", "exited with status " + std::to_string(*status));
      return false;
    }
    return true;
  }

  void verdict(const Step& step, bool met, const std::string& found) {
    std::string text = "expect";
    for (const std::string& word : step.words) text += " " + word;
    if (met) {
      text += ": ok, " + found;
    } else {
      text += ": FAILED, line " + std::to_string(step.line) + " " + found;
      ++failures_;
    }
    print(clock_.now(), "replay", text);
  }

  void expectInOrder(const Step& step) {
    const Expectation& expected = *step.expectation;
    const double from = std::max(stepTime_, clock_.now());
    const double deadline = expected.noMore   ? from + kQuiet
                            : expected.within ? stepTime_ + *expected.within + kReadingLag
                                              : from + kGrace;
    std::optional<Verdict> result;
    if (expected.noMore) {
      pollUntil(deadline, [] { return false; });
    } else {
      pollUntil(deadline, [&] {
        return (result = observations_.judge(expected, stepTime_, false)).has_value();
      });
    }
    if (!result) result = observations_.judge(expected, stepTime_, true);
    verdict(step, result->met, result->text);
  }

  // Every daemon of this desktop counts, the runner's and those the pane launched.
  long runningDaemons() {
    daemonRunning();  // notes the exit of the runner's own daemon
    return long(DesktopDaemons().size());
  }

  void expectDaemons(const Step& step) {
    const long wanted = long(step.numbers[0]);
    // Starting or quitting takes a daemon a moment; the count must then stay.
    pollUntil(clock_.now() + kGrace, [&] { return runningDaemons() == wanted; });
    pollUntil(clock_.now() + kQuiet, [&] { return runningDaemons() != wanted; });
    const long running = runningDaemons();
    verdict(step, running == wanted, "found " + std::to_string(running));
  }

  // How many of one notification the bus has carried since the start, once no more come.
  void expectNotifications(const Step& step) {
    const std::string& name = step.words[1];
    const long wanted = long(step.numbers[0]);
    auto count = [&] {
      const auto& seen = observations_.seen(Stream::notification);
      return long(std::count_if(seen.begin(), seen.end(),
                                [&](const Observed& o) { return o.event == name; }));
    };
    pollUntil(clock_.now() + kGrace, [&] { return count() >= wanted; });
    pollUntil(clock_.now() + kQuiet, [&] { return count() > wanted; });
    verdict(step, count() == wanted, "found " + std::to_string(count()));
  }

  bool performPane(const Step& step) {
    const std::string& action = step.words[0];
    std::string error;
    if (action == "show") {
      if (pane_) return true;
      // The scenario's elements are laid out first, as they are before a launched daemon.
      if (!layout_.empty() && !startApplication()) return false;
      // Even a window that never showed its controls may have launched a daemon.
      paneOpened_ = true;
      pane_ = PaneWindow::open(*user_, &error);
      if (!pane_) return fail(error);
      print(clock_.now(), "preferences", "the Tandrel pane is showing");
      return true;
    }
    if (action == "accessibility") {
      const bool on = step.words[1] == "on";
      if (!tandrel::testing::setAssistiveAccess(bus_.connection(), on)) {
        return fail("cannot switch assistive access " + step.words[1]);
      }
      print(clock_.now(), "desktop", "assistive access " + step.words[1]);
      return true;
    }
    if (!pane_) {
      print(clock_.now(), "replay", "pane " + action + ": the pane is not showing");
      return true;
    }
    if (action == "on" || action == "off") {
      if (!pane_->clickSwitch(action == "on", &error)) return fail(error);
      print(clock_.now(), "user", "clicks " + action);
    } else if (action == "slider") {
      const auto shown = pane_->dragSlider(step.numbers[0], &error);
      if (!shown) return fail(error);
      print(clock_.now(), "user", "drags the delay slider to " + step.words[1]);
    } else if (action == "release-slider") {
      pane_->releaseSlider();
      print(clock_.now(), "user", "lets go of the delay slider");
    } else if (action == "state") {
      std::istringstream lines(pane_->state());
      for (std::string line; std::getline(lines, line);) print(clock_.now(), "pane", line);
    } else if (action == "dismiss-alert") {
      // An alert that is on its way is waited for as long as an expected event is.
      std::optional<std::string> title;
      const double deadline = clock_.now() + kGrace;
      pollUntil(deadline, [&] { return (title = pane_->dismissAlert()).has_value(); });
      if (!title) {
        print(clock_.now(), "replay", "pane dismiss-alert: FAILED, no alert is up");
        ++failures_;
      } else {
        print(clock_.now(), "user", "dismisses the alert " + *title);
      }
    }
    return true;
  }

  void press(const Step& step) {
    const std::vector<std::string> keys = Modifiers(step);
    for (const std::string& key : keys) user_->keyDown(key);
    user_->move(int(step.numbers[0]), int(step.numbers[1]));
    const unsigned button = XButton(step.button.value_or(1));
    user_->press(button);
    userHolds_[button] = true;
    user_->sync();
    for (const std::string& key : keys) user_->keyUp(key);
    // Caps Lock locks: a second stroke takes it off again.
    if (std::find(keys.begin(), keys.end(), "Caps_Lock") != keys.end()) {
      user_->keyDown("Caps_Lock");
      user_->keyUp("Caps_Lock");
    }
    user_->sync();
  }

  bool perform(const Step& step) {
    const std::string& c = step.command;
    const auto& w = step.words;
    const auto& n = step.numbers;
    if (c == "accessibility") {
      if (!tandrel::testing::setAssistiveAccess(bus_.connection(), w[0] == "on")) {
        return fail("cannot switch assistive access " + w[0]);
      }
      print(clock_.now(), "desktop", "accessibility " + w[0]);
    } else if (c == "element") {
      std::ostringstream element;
      element << w[0] << ':' << n[0] << ':' << n[1] << ':' << n[2] << ':' << n[3] << ':' << w[5];
      layout_.push_back(element.str());
    } else if (c == "stored-delay") {
      storedDelay_.reset();
      if (w[0] != "none") storedDelay_ = float(n[0]);
      tandrel::testing::writePreferences(storedDelay_, storedVersion_);
    } else if (c == "stored-version") {
      storedVersion_.reset();
      if (w[0] != "none") storedVersion_ = w[0];
      tandrel::testing::writePreferences(storedDelay_, storedVersion_);
    } else if (c == "launch") {
      return launch();
    } else if (c == "press") {
      if (!startApplication()) return false;
      press(step);
    } else if (c == "drag") {
      user_->move(int(n[0]), int(n[1]));
      user_->sync();
    } else if (c == "release") {
      user_->move(int(n[0]), int(n[1]));
      const unsigned button = XButton(step.button.value_or(1));
      user_->release(button);
      userHolds_[button] = false;
      user_->sync();
    } else if (c == "notify") {
      bus_.post(w[0]);
      observations_.add(Stream::notification, clock_.now(), w[0]);
      print(clock_.now(), "replay", "notification " + w[0]);
    } else if (c == "expect" && step.expectation) {
      expectInOrder(step);
    } else if (c == "expect" && w[0] == "daemons") {
      expectDaemons(step);
    } else if (c == "expect" && w[0] == "notifications") {
      expectNotifications(step);
    } else if (c == "pane") {
      return performPane(step);
    }
    // "wait" and "double-click-interval" (checked beforehand) leave the desktop as it is.
    return true;
  }

  std::ostream& out_;
  SceneClock clock_;
  Observations observations_;
  NotificationWatcher bus_;
  std::unique_ptr<PostedEventWatcher> posted_;
  std::unique_ptr<tandrel::xuser::VirtualUser> user_;
  std::vector<std::string> layout_;
  std::unique_ptr<ChildProcess> app_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<PaneWindow> pane_;  // uses user_: goes first (see the destructor)
  std::optional<float> storedDelay_;
  std::optional<std::string> storedVersion_;
  std::size_t daemonLines_ = 0;
  std::optional<int> exitStatus_;
  bool userHolds_[4] = {};
  bool paneOpened_ = false;
  bool timeStarted_ = false;
  bool launching_ = false;
  int launchPongs_ = 0;
  double stepTime_ = 0;
  int failures_ = 0;
};

}  // namespace

std::string UnsupportedStep(const Scenario& scenario) {
  auto at = [](const Step& step, const std::string& why) {
    return "line " + std::to_string(step.line) + ": " + why;
  };
  if (scenario.desktops == Desktops::simulated) {
    return "line 1: the scenario is for the simulated desktop only";
  }
  for (const Step& step : scenario.steps) {
    const std::string& c = step.command;
    if (c == "element-role-error" || c == "element-query-error" || c == "install-status") {
      return at(step, "the real desktop's failures cannot be scripted (" + c + ")");
    }
    if (c == "pane" && !kRealPaneActions.contains(step.words[0])) {
      return at(step, "'pane " + step.words[0] + "' is for the simulated preferences host");
    }
    if (c == "expect" && !step.expectation && step.words[0] != "daemons" &&
        step.words[0] != "notifications") {
      return at(step, "'expect " + step.words[0] +
                          "' counts the simulated desktop's own bookkeeping; use the ordered "
                          "expectations");
    }
    if (c == "double-click-interval" && step.numbers[0] != kHeadlessDoubleClickTicks) {
      return at(step, "the headless desktop's double-click interval is 24 ticks (400 ms)");
    }
    if (c == "stored-delay" && step.words[0] == "nan") {
      return at(step, "a stored delay of nan is for the simulated desktop");
    }
    if (c == "element" && step.words[5] == "not-a-string") {
      return at(step, "an accessible role is always a string on the real desktop");
    }
    if (c == "press" && step.clicks) {
      return at(step, "the real desktop counts clicks itself: press twice instead");
    }
    if (c == "press" || c == "drag" || c == "release" || c == "element") {
      for (double value : step.numbers) {
        if (!Whole(value)) return at(step, "the real desktop's points are whole pixels");
      }
    }
  }
  return {};
}

int RunOnRealDesktop(const Scenario& scenario, std::ostream& timeline) {
  Runner runner(timeline);
  return runner.run(scenario);
}

}  // namespace replay::desktop
