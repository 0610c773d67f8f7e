// The lookup's word to the poster about the element last found under a point: for a toolkit
// that ignores a secondary press while the primary is held, the contextual click at that point
// becomes the Menu key or two secondary clicks. The choice is made only when a contextual click
// is posted there, by the lookup module, which keeps the element (linux_accessibility.cpp).
#pragma once

#include "tandrel/desktop/accessibility_module.h"

namespace tandrel::desktop {

// How the application that owns the element found at (x, y) by the last lookup opens its menu.
// The element is forgotten either way.
MenuOpening TakeMenuOpeningAt(float x, float y);

}  // namespace tandrel::desktop
