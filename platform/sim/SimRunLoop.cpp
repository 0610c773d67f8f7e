// Run loops and timers on the desktop's virtual clock.
#include "SimObjects.h"

#include <RunLoopRules.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Reads the desktop's virtual clock rather than the system clock.
CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
  return sim::Desktop::current().now();
}

CFRunLoopRef CFRunLoopGetCurrent() {
  return sim::Desktop::current().currentProcess().state().runLoop;
}

// The allocator, flags and order are ignored. The name defaults to the callback's function name,
// and the context's description replaces it; that description is released once copied. info goes
// through the context's retain, whose result is kept. The context's release runs from finalize
// when the last reference goes.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags, CFIndex,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  sim::Desktop& desktop = sim::Desktop::current();
  // Named by its context where it says what it is, else by its callback.
  std::string name = desktop.functionName(reinterpret_cast<const void*>(callout));
  if (context && context->copyDescription) {
    CFStringRef description = context->copyDescription(context->info);
    name = std::string(CFStringGetView(description));
    CFRelease(description);
  }
  auto* timer = sim::Make<CFRunLoopTimerObject>("timer " + name);
  timer->name = name;
  timer->typeID = sim::kTimerType;
  timer->fireDate = fireDate;
  timer->interval = interval;
  timer->callout = callout;
  timer->info = context ? context->info : nullptr;
  if (context && context->retain) timer->info = const_cast<void*>(context->retain(timer->info));
  timer->releaseInfo = context ? context->release : nullptr;
  return timer;
}

namespace sim {

// A timer with no tolerance fires at its date. Otherwise, every other scheduled timer of the same
// owner with zero tolerance gives its date and interval to the grid that CoalescedFireDate may
// move this timer's fire date onto.
void ArmTimer(Desktop& desktop, CFRunLoopTimerObject* timer) {
  timer->firesAt = timer->fireDate;
  if (timer->tolerance <= 0.0) return;
  std::vector<platform_common::TimerGrid> onTime;
  for (const CFRunLoopTimerObject* other : desktop.internals().scheduledTimers) {
    if (other != timer && other->owner == timer->owner && other->tolerance <= 0.0) {
      onTime.push_back({other->fireDate, other->interval});
    }
  }
  timer->firesAt = platform_common::CoalescedFireDate(timer->fireDate, timer->tolerance, onTime);
}

}  // namespace sim

namespace {

// Returns null for a reference that is not live (Lookup records that under use), or that is live
// but not a timer.
CFRunLoopTimerObject* LiveTimer(CFRunLoopTimerRef timer, const char* use) {
  sim::Object* object = sim::Lookup(timer, use);
  return object && object->typeID == sim::kTimerType ? static_cast<CFRunLoopTimerObject*>(object)
                                                     : nullptr;
}

// Call this only while the timer has a mode, since only then is CFRunLoopAddTimer's reference
// held.
void Unschedule(CFRunLoopTimerObject* timer) {
  std::erase(sim::Desktop::current().internals().scheduledTimers, timer);
  timer->modes.clear();
  CFRelease(timer);  // the run loop's reference
}

}  // namespace

// The run loop argument is ignored, because timers go into one desktop-wide list. Only the first
// mode retains the timer and gives it its tie-break order; each later call adds a mode and re-arms
// the timer. A timer added in two modes is retained once and stays scheduled until both modes are
// removed.
void CFRunLoopAddTimer(CFRunLoopRef, CFRunLoopTimerRef timerRef, CFRunLoopMode mode) {
  sim::Desktop& desktop = sim::Desktop::current();
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopAddTimer");
  if (timer == nullptr || !timer->valid) return;
  if (timer->modes.empty()) {
    CFRetain(timer);
    timer->order = ++desktop.internals().sequence;
    desktop.internals().scheduledTimers.push_back(timer);
  }
  timer->modes.insert(std::string(CFStringGetView(mode)));
  sim::ArmTimer(desktop, timer);
  desktop.recordArmedTimer({desktop.now(), timer->firesAt, timer->name});
  if (desktop.tracing())
    desktop.trace("timer armed: " + timer->name + ", fires in " +
                  sim::FormatTime(timer->firesAt - desktop.now()) + " s");
}

// A mode the timer is not in changes nothing; removing the last mode unschedules it.
void CFRunLoopRemoveTimer(CFRunLoopRef, CFRunLoopTimerRef timerRef, CFRunLoopMode mode) {
  sim::Desktop& desktop = sim::Desktop::current();
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopRemoveTimer");
  if (timer == nullptr || !timer->modes.erase(std::string(CFStringGetView(mode)))) return;
  if (desktop.tracing()) desktop.trace("timer cancelled: " + timer->name);
  if (timer->modes.empty()) Unschedule(timer);
}

// Invalidation is one-way: afterwards CFRunLoopAddTimer refuses the timer. The info release still
// waits for finalize.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timerRef) {
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopTimerInvalidate");
  if (timer == nullptr || !timer->valid) return;
  timer->valid = false;
  if (!timer->modes.empty()) Unschedule(timer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timerRef) {
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopTimerIsValid");
  return timer != nullptr && timer->valid;
}

// Returns the requested fireDate rather than firesAt, so a coalesced delay does not show here; a
// bad reference gives 0.
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timerRef) {
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopTimerGetNextFireDate");
  return timer ? timer->fireDate : 0.0;
}

// Non-finite values are ignored and negatives become 0, so -1 means firing exactly on the date. A
// scheduled timer is re-armed at once.
void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timerRef, CFTimeInterval tolerance) {
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopTimerSetTolerance");
  if (timer == nullptr || !std::isfinite(tolerance)) return;
  timer->tolerance = std::max(0.0, tolerance);
  if (!timer->modes.empty()) sim::ArmTimer(sim::Desktop::current(), timer);
}

CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timerRef) {
  CFRunLoopTimerObject* timer = LiveTimer(timerRef, "CFRunLoopTimerGetTolerance");
  return timer ? timer->tolerance : 0.0;
}

// Returns the owning process's current mode, set through setRunLoopMode.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef loop) {
  return static_cast<CFRunLoopObject*>(loop)->process->runLoopMode();
}
