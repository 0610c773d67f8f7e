// The element lookup as a module of its own, Tandrel.app/Contents/PlugIns/<kAccessibilityModule>,
// which the daemon loads at the first hold that needs it: until then neither libatspi nor libdbus
// and what they pull in (about 1.1 MB resident) are in the process, and never while assistive
// technologies are off.
#pragma once

#include <cstddef>

namespace tandrel::desktop {

inline constexpr const char* kAccessibilityModule = "libtandrel-accessibility.so";
inline constexpr const char* kRoleAtSymbol = "tandrel_role_at";
inline constexpr const char* kMenuKeyAtSymbol = "tandrel_menu_key_at";

// 0 with the role's name of the element at the screen point written into `role` (cut to fit
// `size`, always terminated), or 1 + the ErrorCode of the failure. The module remembers the
// element for kMenuKeyAtSymbol. Call it from the thread that runs the default GLib main context.
using RoleAtFunction = int (*)(int x, int y, char* role, std::size_t size);

// 1 when the application that owns the element last found at exactly (x, y) opens its menu with
// the Menu key (a toolkit that ignores a secondary press while the primary is held), else 0. The
// remembered element is used up either way.
using MenuKeyAtFunction = int (*)(float x, float y);

}  // namespace tandrel::desktop
