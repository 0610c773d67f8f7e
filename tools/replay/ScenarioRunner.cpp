/*
 * Runs a parsed scenario on a fresh sim::Desktop with the daemon program registered, one step
 * after another: each timed step first moves the simulated clock to its time, then its command
 * changes the desktop, drives the pane host or checks an expectation. The desktop's trace callback
 * feeds every monitor record, log line and notification into Observations and prints the trace
 * lines worth reading. A modal alert is answered from inside answerAlert by taking the following
 * steps there until "pane dismiss-alert", sharing the step cursor with run. Ordered expectations
 * are judged against the observations, and the count of failed checks is returned.
 */
#include "ScenarioRunner.h"

#include "Observations.h"

#include <DaemonProgram.h>
#include <PaneProgram.h>
#include <SimDesktop.h>
#include <TandrelContract.h>

#include <AppKit/NSPanel.h>
#include <Carbon/CarbonEvents.h>
#include <Foundation/NSNotification.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

namespace replay {
namespace {

class Runner {
 public:
  // Registering the daemon program comes first so that a later "launch" finds it; start_ is
  // scenario time zero, and every trace entry runs collect so log lines and notifications are
  // stamped at the trace's own time.
  explicit Runner(std::ostream& out) : out_(out) {
    tandrel_test::RegisterDaemonProgram(desktop_);
    start_ = desktop_.now();
    desktop_.onTrace = [this](const sim::TraceEntry& entry) {
      collect(entry.time);
      if (worthPrinting(entry)) print(entry.time, entry.process, entry.text);
    };
  }
  // The callback captures this, so it is dropped before the members it reads are destroyed.
  ~Runner() { desktop_.onTrace = nullptr; }

  // steps_ and next_ are shared with waitForDismissal: steps taken inside an alert advance next_,
  // so this loop never takes them a second time.
  int run(const Scenario& scenario, double settle) {
    steps_ = &scenario.steps;
    // The alert handler is installed only for the run and removed again before returning.
    desktop_.answerAlert = [this](const sim::Alert& alert) { return waitForDismissal(alert); };
    while (next_ < steps_->size()) take((*steps_)[next_++]);
    // Whatever is still armed plays out.
    desktop_.runUntilIdle(settle);
    desktop_.answerAlert = nullptr;
    return failures_;
  }

 private:
  // Takes what the desktop saw since the last look into the observations. Monitor records carry
  // their own times; log lines and notifications are stamped when first seen, which the trace
  // makes the moment they happen.
  void take(const Step& step) {
    // The clock only moves forward: a step at 2.0 reached when the desktop is already at start +
    // 2.5 runs until now, which does nothing; steps without a time run at the current moment and
    // keep the previous stepTime_.
    if (step.at) {
      stepTime_ = *step.at;
      desktop_.runUntil(std::max(desktop_.now(), start_ + *step.at));
    }
    perform(step);
  }

  // A modal alert holds the pane until the user dismisses it, as the real one does: the steps
  // that come meanwhile are taken from inside it, up to the scenario's "pane dismiss-alert".
  NSInteger waitForDismissal(const sim::Alert&) {
    // The nested loop advances the same cursor as run; the default return is given whether the
    // alert was dismissed or the steps ran out.
    alertUp_ = true;
    while (alertUp_ && next_ < steps_->size()) take((*steps_)[next_++]);
    if (alertUp_) print(desktop_.now(), "replay", "the alert is still up at the end");
    alertUp_ = false;
    return NSAlertDefaultReturn;
  }

  // Each cursor indexes a list the desktop only appends to, so every entry is added exactly once;
  // monitor records keep their recorded times, while log lines and notifications get `now`.
  void collect(CFAbsoluteTime now) {
    const auto& records = desktop_.monitorRecords();
    for (; records_ < records.size(); ++records_) {
      const sim::MonitorRecord& record = records[records_];
      const sim::MouseEvent& e = record.event;
      const bool press = e.kind == kEventMouseDown;
      // Only mouse-down and mouse-up records with both a button and a location count.
      if ((!press && e.kind != kEventMouseUp) || !e.button || !e.location) continue;
      const double time = record.time - start_;
      const double x = e.location->x, y = e.location->y;
      // A posted event goes to both the posted and the received streams; an unposted one only to
      // received.
      if (e.posted) {
        observations_.add(Stream::posted, time, DescribePosted(int(*e.button), press, x, y));
      }
      observations_.add(Stream::received, time, DescribeReceived(press, int(*e.button), x, y));
    }
    for (; logs_ < desktop_.logLines().size(); ++logs_) {
      observations_.add(Stream::log, now - start_, desktop_.logLines()[logs_]);
    }
    for (; notifications_ < desktop_.postedNotifications().size(); ++notifications_) {
      observations_.add(Stream::notification, now - start_,
                        desktop_.postedNotifications()[notifications_]);
    }
  }

  void expectInOrder(const Step& step) {
    const Expectation& expected = *step.expectation;
    // The window is over before the judgement: the simulated desktop has no lateness, but the
    // event must not come after it either.
    if (expected.within) {
      // With a window, the clock first runs to its end: a step at 1.0 with within 0.3 runs until
      // start + 1.3, so an event arriving late is already recorded when judged.
      desktop_.runUntil(std::max(desktop_.now(), start_ + stepTime_ + *expected.within));
    }
    collect(desktop_.now());
    std::string text = "expect";
    for (const std::string& word : step.words) text += " " + word;
    std::optional<Verdict> verdict = observations_.judge(expected, stepTime_, true);
    if (verdict->met) {
      text += ": ok, " + verdict->text;
    } else {
      text += ": FAILED, line " + std::to_string(step.line) + " " + verdict->text;
      ++failures_;
    }
    print(desktop_.now(), "replay", text);
  }

  void print(CFAbsoluteTime time, const std::string& process, const std::string& text) {
    char stamp[32];
    // Time is relative to start_; the padding keeps text in one column: a process name of 5
    // characters gets 15 spaces, one of 19 or more gets a single space.
    std::snprintf(stamp, sizeof stamp, "%8.3f", time - start_);
    out_ << stamp << "  " << process
         << std::string(20 - std::min<std::size_t>(process.size(), 19), ' ') << text << '\n';
  }

  // The pane's own timers (its 0.5 s check, the eye's 0.1 s tick) and the eye's movements would
  // drown the rest; a control that is told what it already shows is no news either.
  bool worthPrinting(const sim::TraceEntry& entry) {
    const std::string& text = entry.text;
    if (text.starts_with("timer fired: NSTimer") || text.starts_with("timer armed: NSTimer") ||
        text.starts_with("view eyeImage")) {
      return false;
    }
    // For "view switch: hidden" the view is "view switch", state is " hidden" (with its leading
    // space), word is " hidden", and the key becomes "view switchvisibility", so "shown" later
    // replaces it in the same slot.
    if (text.starts_with("view ")) {
      // One slot per view and attribute; paired words (hidden/shown, …) share a slot.
      std::string view = text.substr(0, text.find(':'));
      std::string state = text.substr(view.size() + 1);
      std::string word = state.substr(0, state.find_first_of(" ", 1));
      static const std::map<std::string, std::string> pairs = {
          {" hidden", "visibility"}, {" shown", "visibility"}, {" enabled", "enabled"},
          {" disabled", "enabled"},  {" animating", "motion"}, {" still", "motion"},
          {" spinning", "spin"},     {" stopped", "spin"}};
      auto pair = pairs.find(word);
      std::string key = view + (pair != pairs.end() ? pair->second : word);
      // The first state of a slot is printed; the same state repeated is suppressed.
      auto [last, inserted] = lastViewState_.try_emplace(key, state);
      if (!inserted && last->second == state) return false;
      last->second = state;
    }
    return true;
  }

  // Count checks compare a current total, not events since the step; a mismatch is printed with
  // the found value and counts as a failure.
  void expect(const Step& step, const std::string& what, long actual, long expected) {
    std::ostringstream text;
    text << "expect " << what << " " << expected;
    if (actual != expected) {
      text << ": FAILED, line " << step.line << " found " << actual;
      ++failures_;
    } else {
      text << ": ok";
    }
    print(desktop_.now(), "replay", text.str());
  }

  // Names are comma-separated: "shift,command" gives shiftKey | cmdKey; unknown names and an empty
  // list give no bits.
  static UInt32 Modifiers(const std::string& list) {
    UInt32 word = 0;
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "shift") word |= shiftKey;
      if (name == "control") word |= controlKey;
      if (name == "option") word |= optionKey;
      if (name == "command") word |= cmdKey;
      if (name == "caps-lock") word |= alphaLock;
    }
    return word;
  }

  // Options are key/value pairs from the third word on: for words "100 50 modifiers shift" it
  // returns "shift"; a missing key returns an empty string.
  static std::string Option(const Step& step, const std::string& key) {
    for (std::size_t i = 2; i + 1 < step.words.size(); i += 2) {
      if (step.words[i] == key) return step.words[i + 1];
    }
    return {};
  }

  // The domain as another version's pane left it: the version stamp and the delay, each of
  // them only once the scenario has stored one.
  void writeDomain() {
    // The whole domain is rewritten each time, so storing the delay keeps the stored version and
    // the other way round; the write runs as the pane process.
    NSDictionary domain;
    if (storedVersion_) domain.setObject(*storedVersion_, kTandrelFirstRunKey);
    if (storedDelay_)
      domain.setObject(NSNumber::numberWithFloat(*storedDelay_), kTandrelPopupDelayKey);
    sim::ProcessScope scope(pane());
    desktop_.defaultsStore().writeDomain(kTandrelDomain, &domain);
  }

  void storeDelay(const Step& step) {
    storedDelay_.reset();
    // "none" leaves the delay unset, "nan" stores a quiet NaN, and anything else stores the parsed
    // number.
    if (step.words[0] == "nan") storedDelay_ = std::numeric_limits<float>::quiet_NaN();
    if (step.words[0] != "none" && step.words[0] != "nan") storedDelay_ = float(step.numbers[0]);
    writeDomain();
  }

  void storeVersion(const Step& step) {
    storedVersion_.reset();
    if (step.words[0] != "none") storedVersion_ = step.words[0];
    writeDomain();
  }

  sim::Process& pane() {
    // Spawned on first use and reused afterwards.
    if (pane_ == nullptr) pane_ = &desktop_.spawn("pane");
    return *pane_;
  }

  // Commands not matched here, such as "wait", leave the desktop unchanged.
  void perform(const Step& step) {
    const std::string& c = step.command;
    const auto& w = step.words;
    const auto& n = step.numbers;
    if (c == "accessibility") {
      desktop_.accessibilityEnabled = w[0] == "on";
      print(desktop_.now(), "desktop", "accessibility " + w[0]);
    } else if (c == "double-click-interval") {
      desktop_.doubleClickTicks = UInt32(n[0]);
    } else if (c == "element") {
      std::optional<std::string> role;
      // "not-a-string" leaves the role empty.
      if (w[5] != "not-a-string") role = w[5];
      desktop_.addElement({w[0], {float(n[0]), float(n[1]), float(n[2]), float(n[3])}, role});
    } else if (c == "element-role-error") {
      // The list is rebuilt in its original order, with the error set on every element of that
      // name.
      std::vector<sim::Element> elements = desktop_.elements();
      desktop_.clearElements();
      for (sim::Element& e : elements) {
        if (e.name == w[0]) e.roleError = AXError(n[0]);
        desktop_.addElement(e);
      }
    } else if (c == "element-query-error") {
      desktop_.elementQueryError = AXError(n[0]);
    } else if (c == "install-status") {
      desktop_.installStatus = OSStatus(n[0]);
    } else if (c == "stored-delay") {
      storeDelay(step);
    } else if (c == "stored-version") {
      storeVersion(step);
    } else if (c == "launch") {
      if (!desktop_.launch(tandrel_test::kDaemonBundlePath)) {
        print(desktop_.now(), "replay", "the daemon did not start");
      }
    } else if (c == "press") {
      std::optional<UInt32> count;
      // Without a click count the desktop counts clicks itself; the button defaults to 1.
      if (step.clicks) count = UInt32(*step.clicks);
      desktop_.press({float(n[0]), float(n[1])}, EventMouseButton(step.button.value_or(1)), count,
                     Modifiers(Option(step, "modifiers")));
    } else if (c == "drag") {
      desktop_.drag({float(n[0]), float(n[1])});
    } else if (c == "release") {
      desktop_.release({float(n[0]), float(n[1])}, EventMouseButton(step.button.value_or(1)));
    } else if (c == "notify") {
      sim::ProcessScope scope(pane());
      NSDistributedNotificationCenter::defaultCenter()->postNotificationName(w[0], nullptr);
    } else if (c == "pane") {
      performPane(w, n);
    } else if (c == "expect" && step.expectation) {
      expectInOrder(step);
    } else if (c == "expect") {
      if (w[0] == "posted-calls")
        expect(step, w[0], long(desktop_.postedCalls().size()), long(n[0]));
      if (w[0] == "log-lines") expect(step, w[0], long(desktop_.logLines().size()), long(n[0]));
      if (w[0] == "armed-timers") {
        expect(step, w[0], long(desktop_.scheduledFireDates().size()), long(n[0]));
      }
      if (w[0] == "daemons") {
        long running = 0;
        for (const auto& process : desktop_.processes()) {
          // Only running processes named Tandrel.app are counted.
          running += process->isRunning() && process->name() == "Tandrel.app";
        }
        expect(step, w[0], running, long(n[0]));
      }
      if (w[0] == "notifications") {
        const auto& posted = desktop_.postedNotifications();
        expect(step, "notifications " + w[1], long(std::count(posted.begin(), posted.end(), w[1])),
               long(n[0]));
      }
    }
  }

  void performPane(const std::vector<std::string>& w, const std::vector<double>& n) {
    // The host is created on the first pane command.
    if (!paneHost_) paneHost_ = std::make_unique<tandrel_test::SimPaneHost>(desktop_);
    tandrel_test::SimPaneHost& host = *paneHost_;
    const std::string& action = w[0];
    // Once the host has let the pane go, its controls are gone with it.
    if (action == "dismiss-alert") {
      if (!alertUp_) {
        print(desktop_.now(), "replay", "pane dismiss-alert: FAILED, no alert is up");
        ++failures_;
        return;
      }
      alertUp_ = false;
      print(desktop_.now(), "user", "dismisses the alert");
      return;
    }
    // The alert is modal: the pane and its host wait for it.
    if (alertUp_ && action != "state" && action != "accessibility") {
      print(desktop_.now(), "replay", "pane " + action + ": an alert is up");
      return;
    }
    // Unloading and quitting are allowed even when no pane is loaded.
    if (host.pane() == nullptr && action != "state" && action != "accessibility" &&
        action != "unload" && action != "quit") {
      print(desktop_.now(), "replay", "pane " + action + ": the pane is not loaded");
      return;
    }
    if (action == "show") host.show();
    if (action == "leave") host.leave();
    if (action == "on") host.clickOn();
    if (action == "off") host.clickOff();
    if (action == "slider") host.moveSlider(float(n[0]));
    if (action == "release-slider") host.releaseSlider();
    if (action == "accessibility") host.setAccessibility(w[1] == "on");
    if (action == "open-universal-access") host.clickOpenUniversalAccess();
    if (action == "unload") host.unload();
    if (action == "quit") host.quit();
    if (action == "state") {
      std::istringstream lines(host.stateText());
      for (std::string line; std::getline(lines, line);) print(desktop_.now(), "pane", line);
    }
  }

  std::ostream& out_;
  std::map<std::string, std::string> lastViewState_;
  sim::Desktop desktop_;
  // The preferences host goes before the desktop it runs on.
  std::unique_ptr<tandrel_test::SimPaneHost> paneHost_;
  CFAbsoluteTime start_ = 0;
  double stepTime_ = 0;  // the time of the latest step that named one
  Observations observations_;
  std::size_t records_ = 0, logs_ = 0, notifications_ = 0;
  sim::Process* pane_ = nullptr;
  std::optional<float> storedDelay_;
  std::optional<std::string> storedVersion_;
  const std::vector<Step>* steps_ = nullptr;
  std::size_t next_ = 0;  // the next step to take
  bool alertUp_ = false;
  int failures_ = 0;
};

}  // namespace

// Each scenario gets its own Runner, so no desktop state carries over from one run to the next.
int RunScenario(const Scenario& scenario, std::ostream& timeline, double settle) {
  Runner runner(timeline);
  return runner.run(scenario, settle);
}

}  // namespace replay
