// Rules of run loops that every desktop keeps the same way.
#pragma once

#include <CoreFoundation/CFRunLoop.h>

#include <set>
#include <span>
#include <string>
#include <string_view>

namespace platform_common {

// Whether a timer scheduled in `modes` may fire while its run loop runs in `current`. The common
// modes stand for the default, event-tracking and modal-panel modes.
bool TimerMayFireInMode(const std::set<std::string>& modes, std::string_view current);

// A repeating timer's next date after it fired at `fireDate`: on the grid of its first date,
// skipping the dates already past at `now`.
CFAbsoluteTime NextRepeatingFireDate(CFAbsoluteTime fireDate, CFTimeInterval interval,
                                     CFAbsoluteTime now);

// When a timer due at `date` that may fire up to `tolerance` late fires: with the first of the
// timers on time (`onTime`, each on the grid of its date and interval, 0 for one that fires once)
// that fires in that span, so that one wake-up serves both; at `date` when none does.
struct TimerGrid {
  CFAbsoluteTime fireDate;
  CFTimeInterval interval;
};
CFAbsoluteTime CoalescedFireDate(CFAbsoluteTime date, CFTimeInterval tolerance,
                                 std::span<const TimerGrid> onTime);

}  // namespace platform_common
