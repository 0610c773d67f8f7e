// The lookup's word to the poster about the element last found under a point: for a toolkit
// that ignores a secondary press while the primary is held, the contextual click at that point
// becomes the Menu key. The choice is made only when a contextual click is posted there, by the
// lookup module, which keeps the element (linux_accessibility.cpp).
#pragma once

namespace tandrel::desktop {

// Whether the application that owns the element found at (x, y) by the last lookup opens its
// menu with the Menu key. The element is forgotten either way.
bool TakeMenuKeyChoiceAt(float x, float y);

}  // namespace tandrel::desktop
