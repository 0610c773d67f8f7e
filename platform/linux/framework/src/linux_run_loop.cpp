// Run-loop timers on the GLib main loop. A timer is a GSource watching its own timerfd, armed at
// the fire date on the monotonic clock: an idle process has no wakeups but its timers', and a
// timer fires on time to the microsecond, where GLib's own ready time rounds its wait up to the
// next millisecond. A timer given a tolerance fires with a timer on time within it, in the same
// wake-up.
#include "tandrel/desktop/linux_objects.h"

#include <RunLoopRules.h>
#include <glib.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tandrel::desktop {
namespace {

std::string gMode = "kCFRunLoopDefaultMode";
std::vector<CFRunLoopTimerObject*> gScheduled;
std::vector<CFRunLoopTimerObject*> gWaitingForMode;

struct TimerSource {
  GSource source;
  CFRunLoopTimerObject* timer;
  int fd;  // the timerfd; -1 when none could be had, and the ready time stands in for it
};

bool MayFireNow(const CFRunLoopTimerObject& timer) {
  return platform_common::TimerMayFireInMode(timer.modes, gMode);
}

gint64 ReadyTime(CFAbsoluteTime date) {
  return gint64(std::ceil(date * 1e6));
}

// Arms the timer's source to fire once at `date`.
void ArmAt(GSource* source, CFAbsoluteTime date) {
  const int fd = reinterpret_cast<TimerSource*>(source)->fd;
  if (fd < 0) {
    g_source_set_ready_time(source, ReadyTime(date));
    return;
  }
  // A zero time would disarm it: a date at or before the clock's start fires at once.
  const std::int64_t ns = std::max<std::int64_t>(1, std::int64_t(std::ceil(date * 1e9)));
  itimerspec when{};
  when.it_value.tv_sec = time_t(ns / 1000000000);
  when.it_value.tv_nsec = long(ns % 1000000000);
  timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

// Arms the timer for its next date, or, within its tolerance, for a timer on time that fires
// then: both are dispatched in one wake-up.
void Arm(CFRunLoopTimerObject* timer) {
  CFAbsoluteTime date = timer->fireDate;
  if (timer->tolerance > 0.0) {
    std::vector<platform_common::TimerGrid> onTime;
    for (const CFRunLoopTimerObject* other : gScheduled) {
      if (other != timer && other->tolerance <= 0.0) {
        onTime.push_back({other->fireDate, other->interval});
      }
    }
    date = platform_common::CoalescedFireDate(date, timer->tolerance, onTime);
  }
  ArmAt(timer->source, date);
}

gboolean DispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* timerSource = reinterpret_cast<TimerSource*>(source);
  // A one-shot timerfd is spent once it has fired: read, it stops being ready until armed again.
  if (timerSource->fd >= 0) {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = read(timerSource->fd, &expirations, sizeof expirations);
  } else {
    g_source_set_ready_time(source, -1);
  }
  CFRunLoopTimerObject* timer = timerSource->timer;
  if (!MayFireNow(*timer)) {
    gWaitingForMode.push_back(timer);
    return G_SOURCE_CONTINUE;
  }
  CFRetain(timer);  // through its own callback, whatever the callback releases
  timer->callout(timer, timer->info);
  if (timer->valid && timer->interval > 0.0 && timer->source != nullptr) {
    timer->fireDate = platform_common::NextRepeatingFireDate(timer->fireDate, timer->interval,
                                                             CFAbsoluteTimeGetCurrent());
    Arm(timer);
  } else if (timer->source != nullptr) {
    CFRunLoopTimerInvalidate(timer);
  }
  CFRelease(timer);
  return G_SOURCE_CONTINUE;
}

void FinalizeTimer(GSource* source) {
  const int fd = reinterpret_cast<TimerSource*>(source)->fd;
  if (fd >= 0) close(fd);
}

GSourceFuncs gTimerFuncs = {nullptr, nullptr, DispatchTimer, FinalizeTimer, nullptr, nullptr};

void Unschedule(CFRunLoopTimerObject* timer) {
  std::erase(gScheduled, timer);
  std::erase(gWaitingForMode, timer);
  if (timer->source != nullptr) {
    g_source_destroy(timer->source);
    g_source_unref(timer->source);
    timer->source = nullptr;
  }
  timer->modes.clear();
  CFRelease(timer);  // the run loop's reference
}

}  // namespace

void SetRunLoopMode(CFRunLoopMode mode) {
  gMode = std::string(CFStringGetView(mode));
  std::vector<CFRunLoopTimerObject*> waiting;
  waiting.swap(gWaitingForMode);
  for (CFRunLoopTimerObject* timer : waiting) {
    if (timer->source) Arm(timer);
  }
}

}  // namespace tandrel::desktop

CFRunLoopTimerObject::~CFRunLoopTimerObject() {
  if (releaseInfo != nullptr) releaseInfo(info);
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
  return double(g_get_monotonic_time()) / 1e6;
}

CFRunLoopRef CFRunLoopGetCurrent() {
  static tandrel::desktop::Object mainLoop(tandrel::desktop::kRunLoopType);
  mainLoop.constant = true;
  return reinterpret_cast<CFRunLoopRef>(&mainLoop);
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags, CFIndex,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  if (callout == nullptr || !std::isfinite(fireDate)) return nullptr;
  auto* timer = new CFRunLoopTimerObject;
  timer->fireDate = fireDate;
  timer->interval = interval;
  timer->callout = callout;
  timer->info = context ? context->info : nullptr;
  if (context && context->retain) timer->info = const_cast<void*>(context->retain(timer->info));
  timer->releaseInfo = context ? context->release : nullptr;
  return timer;
}

void CFRunLoopAddTimer(CFRunLoopRef, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  if (timer == nullptr || !timer->valid) return;
  if (timer->source == nullptr) {
    CFRetain(timer);
    GSource* source =
        g_source_new(&tandrel::desktop::gTimerFuncs, sizeof(tandrel::desktop::TimerSource));
    auto* timerSource = reinterpret_cast<tandrel::desktop::TimerSource*>(source);
    timerSource->timer = timer;
    timerSource->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerSource->fd >= 0) g_source_add_unix_fd(source, timerSource->fd, G_IO_IN);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    timer->source = source;
    tandrel::desktop::Arm(timer);
    g_source_attach(source, nullptr);
    tandrel::desktop::gScheduled.push_back(timer);
  }
  timer->modes.insert(std::string(CFStringGetView(mode)));
}

void CFRunLoopRemoveTimer(CFRunLoopRef, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  if (timer == nullptr || !timer->modes.erase(std::string(CFStringGetView(mode)))) return;
  if (timer->modes.empty()) tandrel::desktop::Unschedule(timer);
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
  if (timer == nullptr || !timer->valid) return;
  timer->valid = false;
  if (timer->source != nullptr) tandrel::desktop::Unschedule(timer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
  return timer && timer->valid;
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
  return timer ? timer->fireDate : 0.0;
}

void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timer, CFTimeInterval tolerance) {
  if (timer == nullptr || !std::isfinite(tolerance)) return;
  timer->tolerance = std::max(0.0, tolerance);
  // One waiting for its mode is armed when the mode comes.
  if (timer->source != nullptr &&
      std::find(tandrel::desktop::gWaitingForMode.begin(), tandrel::desktop::gWaitingForMode.end(),
                timer) == tandrel::desktop::gWaitingForMode.end()) {
    tandrel::desktop::Arm(timer);
  }
}

CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timer) {
  return timer ? timer->tolerance : 0.0;
}

CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef) {
  return CFSTR(tandrel::desktop::gMode);
}
