#pragma once

// The Menu key as a way to open a context menu while the user holds the primary button, for
// toolkits that ignore a secondary press during a primary one (GTK 4). Pressed and released at
// once through XTest: no key is ever left down. The key goes to the keyboard focus, so it is
// sent only when the focus is on the top-level window under the pointer, where the user's
// press is.

#include <cstdint>

struct _XDisplay;

namespace tandrel::desktop {

enum class MenuKeyResult {
  sent,
  user_let_go,      // no physical device holds the primary any more: nothing sent
  focus_elsewhere,  // the keyboard focus is on another window (or none): nothing sent
  no_menu_key,      // the keyboard map has no Menu key: nothing sent
};

const char* describe(MenuKeyResult result);

// Whether a key sent now reaches the top-level window under the pointer: the focus is that
// window or inside it, or follows the pointer (PointerRoot).
bool keyboardFocusUnderPointer(_XDisplay* display);

// Sends the Menu key (press, then release) when the user holds the primary button on a
// physical device and the keyboard focus is under the pointer.
MenuKeyResult pressMenuKey(_XDisplay* display);

}  // namespace tandrel::desktop
