// The lookup's word to the poster about the element last found under a point: for a toolkit
// that ignores a secondary press while the primary is held, the contextual click at that point
// becomes the Menu key. The choice is made only when a contextual click is posted there.
#pragma once

#include <tandrel/desktop/atspi_hit_test.h>

namespace tandrel::desktop {

// Remembers the element the lookup found at (x, y), in place of any earlier one.
void NoteElementAt(float x, float y, tandrel::desktop::AccessibleElement element);

// Whether the application that owns the element noted at (x, y) opens its menu with the Menu
// key. The note is used up either way.
bool TakeMenuKeyChoiceAt(float x, float y);

}  // namespace tandrel::desktop
