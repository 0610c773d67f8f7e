// The element lookup as a module of its own, Tandrel.app/Contents/PlugIns/<kAccessibilityModule>,
// which the daemon loads at the first hold that needs it: until then neither libatspi nor libdbus
// and what they pull in (about 1.1 MB resident) are in the process, and never while assistive
// technologies are off.
#pragma once

#include <cstddef>

namespace tandrel::desktop {

inline constexpr const char* kAccessibilityModule = "libtandrel-accessibility.so";
inline constexpr const char* kRoleAtSymbol = "tandrel_role_at";
inline constexpr const char* kMenuOpeningAtSymbol = "tandrel_menu_opening_at";

// 0 with the role's name of the element at the screen point written into `role` (cut to fit
// `size`, always terminated), or 1 + the ErrorCode of the failure. The module remembers the
// element for kMenuOpeningAtSymbol. Call it from the thread that runs the default GLib main
// context.
using RoleAtFunction = int (*)(int x, int y, char* role, std::size_t size);

// How a contextual click opens the menu of an element, as the toolkit that draws it allows.
enum class MenuOpening : int {
  secondaryPress = 0,      // a secondary press while the primary is held
  menuKey = 1,             // for a toolkit that ignores that press: the Menu key, to the focus
  twoSecondaryClicks = 2,  // for the same toolkit, where the key would reach something else
};

// The MenuOpening for the element last found at exactly (x, y), as an int (menu_opening.h says how
// it is chosen); secondaryPress for any other point. The remembered element is used up either way.
using MenuOpeningAtFunction = int (*)(float x, float y);

}  // namespace tandrel::desktop
