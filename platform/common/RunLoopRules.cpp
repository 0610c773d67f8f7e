/*
 * Defines the run-loop mode names and the pure rules that timers follow: whether a timer may fire
 * in a mode, where a repeating timer's next date falls, and how a timer with tolerance moves onto
 * another timer's date.
 */
#include "RunLoopRules.h"

#include <algorithm>
#include <cmath>
#include <optional>

CFRunLoopMode kCFRunLoopDefaultModeName() {
  return CFSTR("kCFRunLoopDefaultMode");
}
CFRunLoopMode kCFRunLoopCommonModesName() {
  return CFSTR("kCFRunLoopCommonModes");
}
CFRunLoopMode NSEventTrackingRunLoopModeName() {
  return CFSTR("NSEventTrackingRunLoopMode");
}
CFRunLoopMode NSModalPanelRunLoopModeName() {
  return CFSTR("NSModalPanelRunLoopMode");
}

namespace platform_common {

bool TimerMayFireInMode(const std::set<std::string>& modes, std::string_view current) {
  if (modes.contains(std::string(current))) return true;
  // Beyond its own modes, a timer in the common modes fires in the default, event-tracking and
  // modal-panel modes, and in those only.
  return modes.contains(std::string(CFStringGetView(kCFRunLoopCommonModes))) &&
         (current == CFStringGetView(kCFRunLoopDefaultMode) ||
          current == CFStringGetView(NSEventTrackingRunLoopMode) ||
          current == CFStringGetView(NSModalPanelRunLoopMode));
}

CFAbsoluteTime NextRepeatingFireDate(CFAbsoluteTime fireDate, CFTimeInterval interval,
                                     CFAbsoluteTime now) {
  // Example: fireDate 10, interval 2, now 15 gives floor(2.5) + 1 = 3 steps, so the next date is
  // 16; when now is before fireDate, max keeps one step.
  double missed = std::floor((now - fireDate) / interval) + 1.0;
  return fireDate + std::max(1.0, missed) * interval;
}

CFAbsoluteTime CoalescedFireDate(CFAbsoluteTime date, CFTimeInterval tolerance,
                                 std::span<const TimerGrid> onTime) {
  if (!(tolerance > 0.0)) return date;
  // Dates on a grid are sums of floating-point steps: one a hair before `date` still counts.
  constexpr double kSlack = 1e-9;
  std::optional<CFAbsoluteTime> chosen;
  for (const TimerGrid& other : onTime) {
    CFAbsoluteTime next = other.fireDate;
    if (next < date - kSlack && other.interval > 0.0) {
      // Moves a repeating timer to its first date not before date minus kSlack: fireDate 3,
      // interval 2, date 8 gives 3 + ceil(2.4999...) * 2 = 9.
      next += std::ceil((date - kSlack - next) / other.interval) * other.interval;
    }
    if (next < date - kSlack || next > date + tolerance + kSlack) continue;
    if (!chosen || next < *chosen) chosen = next;
  }
  // A partner a hair after `date` is on it: the timer keeps its own date.
  return chosen && *chosen > date + kSlack ? *chosen : date;
}

}  // namespace platform_common
