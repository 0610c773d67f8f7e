// Any sequence of the user's mouse input, time passing, accessibility answers and messages from
// the pane, played to the daemon on the simulated desktop. After every sequence:
// - every press, release and drag the monitor delivered was passed on exactly once;
// - once the user has let go of every button and the daemon's timers have run out, no button
//   is down;
// - the daemon has no timer armed and holds no object but the system-wide element, before and
//   after it quits, and no object was released twice.
#include <DaemonProgram.h>
#include <SimDesktop.h>
#include <TandrelContract.h>

#include <Foundation/NSNotification.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "engine sequence: %s\n", what);
  std::abort();
}

// Points on a small grid around the row and the button, so that moves often stay within the
// five-point tolerance and often do not.
HIPoint PointFrom(Input& in) {
  return {float(80 + (in.byte() % 48)), float(30 + (in.byte() % 48))};
}

EventMouseButton ButtonFrom(Input& in) {
  return EventMouseButton(1 + in.byte() % 3);
}

void Post(sim::Process& from, const char* name) {
  sim::ProcessScope scope(from);
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(name, nullptr);
}

void StoreDelay(sim::Desktop& desktop, std::uint8_t code) {
  NSDictionary domain;
  domain.setObject("1.0", kTandrelFirstRunKey);
  if (code != 0)
    domain.setObject(NSNumber::numberWithFloat(float(code) * 0.01f), kTandrelPopupDelayKey);
  sim::ProcessScope scope(desktop.testProcess());
  desktop.defaultsStore().writeDomain(kTandrelDomain, &domain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  sim::Desktop desktop;
  tandrel_test::RegisterDaemonProgram(desktop);
  desktop.addElement({"row", {0, 0, 120, 60}, "AXRow"});
  desktop.addElement({"button", {120, 0, 80, 60}, "AXButton"});
  desktop.addElement({"odd", {0, 60, 200, 60}, std::nullopt, kAXErrorCannotComplete});
  desktop.doubleClickTicks = in.byte() % 64;
  StoreDelay(desktop, in.byte());
  sim::Process* daemon = desktop.launch(tandrel_test::kDaemonBundlePath);
  if (daemon == nullptr) Fail("the daemon did not launch");
  desktop.runUntil(desktop.now());
  sim::Process& pane = desktop.spawn("pane");
  bool userHolds[4] = {false, false, false, false};  // by button number

  for (int steps = 0; !in.empty() && steps < 400; ++steps) {
    switch (in.byte() % 12) {
      case 0:
      case 1: {
        HIPoint point = PointFrom(in);
        EventMouseButton button = in.byte() % 4 == 0 ? ButtonFrom(in) : kEventMouseButtonPrimary;
        std::uint8_t extra = in.byte();
        std::optional<UInt32> clicks;
        if (extra & 1) clicks = UInt32(extra >> 5);
        UInt32 modifiers = (extra & 2) ? UInt32(in.byte()) << 8 : 0;
        desktop.press(point, button, clicks, modifiers);
        userHolds[button] = true;
        break;
      }
      case 2:
      case 3:
        desktop.drag(PointFrom(in));
        break;
      case 4:
      case 5: {
        HIPoint point = PointFrom(in);
        EventMouseButton button = in.byte() % 4 == 0 ? ButtonFrom(in) : kEventMouseButtonPrimary;
        desktop.release(point, button);
        userHolds[button] = false;
        break;
      }
      case 6:
      case 7:
        desktop.runFor(double(in.byte()) * 0.01);
        break;
      case 8:
        desktop.accessibilityEnabled = !desktop.accessibilityEnabled;
        break;
      case 9:
        desktop.elementQueryError = desktop.elementQueryError ? kAXErrorSuccess : kAXErrorFailure;
        break;
      case 10:
        StoreDelay(desktop, in.byte());
        Post(pane, kTandrelUpdatePreferencesNotification);
        break;
      case 11: {
        // An event with parameters missing, as another event source might deliver one.
        sim::MouseEvent event;
        std::uint8_t shape = in.byte();
        event.kind = EventKind(kEventMouseDown + shape % 6);
        if (shape & 8) event.button = ButtonFrom(in);
        if (shape & 16) event.clickCount = UInt32(in.byte() % 4);
        if (shape & 32) event.modifiers = 0;
        if (shape & 64) event.location = PointFrom(in);
        desktop.inject(event);
        if (event.button && event.kind == kEventMouseDown) userHolds[*event.button] = true;
        if (event.button && event.kind == kEventMouseUp) userHolds[*event.button] = false;
        break;
      }
    }
  }

  // The user lets go of every button they hold; what the daemon still has to do plays out.
  for (EventMouseButton button :
       {kEventMouseButtonPrimary, kEventMouseButtonSecondary, kEventMouseButtonTertiary}) {
    if (userHolds[button]) desktop.release(desktop.pointerLocation(), button);
  }
  desktop.runUntilIdle(60.0);
  for (EventMouseButton button :
       {kEventMouseButtonPrimary, kEventMouseButtonSecondary, kEventMouseButtonTertiary}) {
    if (desktop.isButtonDown(button)) Fail("a button is left down after the final release");
  }
  for (const sim::MonitorRecord& record : desktop.monitorRecords()) {
    // Other kinds never reach the daemon's handler, which is installed for these three.
    EventKind kind = record.event.kind;
    if (kind != kEventMouseDown && kind != kEventMouseUp && kind != kEventMouseDragged) continue;
    if (record.passedOn != 1) Fail("an event was not passed on exactly once");
  }
  if (!desktop.scheduledFireDates().empty()) Fail("a timer is left armed");
  std::vector<std::string> live = desktop.liveObjectDescriptions(daemon);
  std::erase(live, "system-wide element");
  if (!live.empty()) Fail(("an object is leaked: " + live.front()).c_str());

  Post(pane, kTandrelShutdownRequestNotification);
  desktop.runUntilIdle(60.0);
  if (daemon->isRunning()) Fail("the daemon did not quit");
  live = desktop.liveObjectDescriptions(daemon);
  std::erase(live, "system-wide element");  // kept for the process's life, which has ended
  if (!live.empty()) Fail(("the daemon quit holding " + live.front()).c_str());
  if (!desktop.releaseFaults().empty()) Fail(desktop.releaseFaults().front().c_str());
  return 0;
}
