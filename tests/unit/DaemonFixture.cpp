/*
 * Test fixture for the daemon on a simulated desktop. The constructor registers the daemon
 * program, and launchDaemon starts it and keeps the process for leakedObjects. The other helpers
 * write the defaults domain as the test process, add a row element, and turn posted mouse calls
 * and live objects into strings that tests can compare. The destructor fails any test during which
 * the desktop recorded a release fault.
 */
#include "DaemonFixture.h"

#include <algorithm>
#include <cstdio>

DaemonTest::DaemonTest() {
  tandrel_test::RegisterDaemonProgram(desktop);
}

DaemonTest::~DaemonTest() {
  // Checked in the destructor, so every test fails on a release fault whichever path it took; only
  // the first fault is printed.
  EXPECT_TRUE(desktop.releaseFaults().empty())
      << "first fault: " << (desktop.releaseFaults().empty() ? "" : desktop.releaseFaults()[0]);
}

void DaemonTest::storeDelay(std::optional<PropertyList> delay) {
  NSDictionary domain;
  // The first-run key is always written. The delay key is written only when given, so passing
  // nullopt tests the missing-delay case.
  domain.setObject("1.0", kTandrelFirstRunKey);
  if (delay) domain.setObject(*delay, kTandrelPopupDelayKey);
  // The store is written under the test process's scope, not the daemon's.
  sim::ProcessScope scope(desktop.testProcess());
  desktop.defaultsStore().writeDomain(kTandrelDomain, &domain);
}

sim::Process& DaemonTest::launchDaemon() {
  daemon = desktop.launch(tandrel_test::kDaemonBundlePath);
  if (daemon == nullptr) throw std::logic_error("the daemon did not launch");
  // Runs whatever is already due at the current time before returning the process.
  desktop.runUntil(desktop.now());
  return *daemon;
}

void DaemonTest::addRow(std::optional<std::string> role) {
  desktop.addElement({"row", {0, 0, 400, 200}, std::move(role)});
}

// skip drops the calls a test has already checked, so postedSince(2) returns only the third and
// later calls. Each line reads like "(100, 50) down up": the point printed with %g, then one word
// for each entry of call.down, then the flags.
std::vector<std::string> DaemonTest::postedSince(std::size_t skip) const {
  std::vector<std::string> calls;
  const auto& posted = desktop.postedCalls();
  for (std::size_t i = skip; i < posted.size(); ++i) {
    const sim::PostedCall& call = posted[i];
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", double(call.point.x), double(call.point.y));
    std::string line = text;
    for (bool down : call.down) line += down ? " down" : " up";
    if (call.updateCursor) line += " moving the cursor";
    if (call.refused) line += " (refused)";
    calls.push_back(line);
  }
  return calls;
}

std::vector<std::string> DaemonTest::leakedObjects() const {
  std::vector<std::string> live = desktop.liveObjectDescriptions(daemon);
  // Every entry equal to "system-wide element" is erased, so only other live objects count in the
  // leak checks.
  std::erase(live, "system-wide element");
  return live;
}
