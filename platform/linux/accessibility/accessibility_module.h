// The element lookup as a module of its own, Tandrel.app/Contents/PlugIns/<kAccessibilityModule>,
// which the daemon loads at the first hold that needs it: until then neither libatspi nor libdbus
// and what they pull in (about 1.1 MB resident) are in the process, and never while assistive
// technologies are off.
#pragma once

#include <cstddef>

namespace tandrel::desktop {

inline constexpr const char* kAccessibilityModule = "libtandrel-accessibility.so";
inline constexpr const char* kRoleAtSymbol = "tandrel_role_at";

// 0 with the role's name of the element at the screen point written into `role` (cut to fit
// `size`, always terminated), or one of the AtspiHitTest::k* codes. Call it from the thread that
// runs the default GLib main context.
using RoleAtFunction = int (*)(int x, int y, char* role, std::size_t size);

}  // namespace tandrel::desktop
