// How the application under the pointer opens the context menu of the element the user holds.
//
// Most toolkits open it on a secondary press that comes while the primary is still down. GTK 4
// does not: one gesture follows the first button of a press and drops a press of another button
// without acting on it. It does open the menu of the widget that has the keyboard focus on the
// Menu key, and its lists and grids move the focus to the item (or the view) on the press itself.
// Where the press has not moved the focus there (a GTK 4 sidebar row takes it only on the
// release), the key would open the menu of something else. There two secondary clicks do it:
// the dropped press of the first ends the primary's gesture, so the second is the element's own
// click, as if the user had clicked it with the secondary button (a sidebar row opens its menu
// on that click's release). The key stays where it reaches the element: there a drag onto an item
// of the menu and a release choose it, which after the clicks they do not.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "tandrel/desktop/accessibility_module.h"
#include "tandrel/desktop/atspi_hit_test.h"

namespace tandrel::desktop {

const char* describe(MenuOpening opening);

// Whether the toolkit that AT-SPI names ("GTK", "4.8.3") ignores a secondary press during a
// primary one.
bool ignoresSecondaryPressWhileHeld(std::string_view toolkitName, std::string_view toolkitVersion);

// What the path from the element under the point up to its window says about the keyboard
// focus, one entry per level, the element first, up to and including the first level that
// takes the focus.
struct ElementFocus {
  bool focusable = false;
  bool focused = false;
  bool isText = false;  // a label or text: its own menu, if any, is not the focused widget's
};

// Whether the Menu key would open the menu of what lies under the point: the first element on
// the path that takes the focus has it, or nothing on the path takes the focus and the element
// is no text (the background of a view, whose press has left the focus in that view).
bool menuKeyReachesElement(std::span<const ElementFocus> fromElementUp);

// The way for `element`, the answer of a lookup in `application` (the lookup found both: asking
// libatspi for the application would walk the whole path up, two calls a level). For a toolkit
// that ignores the secondary press: the Menu key where menuKeyReachesElement says it reaches the
// element, otherwise two secondary clicks; for any other toolkit the secondary press. The choice
// takes at most `allowed` (each call gets what is left, and the next caller of libatspi sets its
// own time-out again): when time or a call runs out before the toolkit is known, the secondary
// press; before the path is known, the clicks. At most kMaxFocusSearch levels are asked.
inline constexpr std::chrono::milliseconds kChoiceAllowance{100};
MenuOpening menuOpeningFor(const AccessibleElement& element, const AccessibleElement& application,
                           std::chrono::milliseconds allowed = kChoiceAllowance);

inline constexpr int kMaxFocusSearch = 24;

}  // namespace tandrel::desktop
