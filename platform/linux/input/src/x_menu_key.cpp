#include "tandrel/desktop/x_menu_key.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tandrel/desktop/pointer_devices.h"
#include "tandrel/desktop/x_error_trap.h"

namespace tandrel::desktop {

const char* describe(MenuKeyResult result) {
  switch (result) {
    case MenuKeyResult::sent:
      return "sent";
    case MenuKeyResult::user_let_go:
      return "the user let go of the primary button";
    case MenuKeyResult::focus_elsewhere:
      return "the keyboard focus is on another window";
    case MenuKeyResult::no_menu_key:
      return "the keyboard has no Menu key";
  }
  return "unknown";
}

namespace {

// The child of the root that holds `window` (itself when it is one); None when it is gone.
Window topLevelOf(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  // Deeper than any window manager's frames.
  for (int depth = 0; depth < 32 && window != None && window != root; ++depth) {
    Window found_root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &found_root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

bool userHoldsPrimary(Display* display) {
  const PointerDeviceButtons held = readPointerDeviceButtons(display);
  if (held.readable) return (held.physical & 1u) != 0;
  Window root = None, child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x,
                &win_y, &mask);
  return (mask & Button1Mask) != 0;
}

}  // namespace

bool keyboardFocusUnderPointer(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None) return false;
  Window root = None, under_pointer = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &under_pointer, &root_x, &root_y,
                &win_x, &win_y, &mask);
  if (under_pointer == None) return false;
  // Keys follow the pointer: they go to the window under it.
  if (focus == PointerRoot) return true;
  ErrorTrap trap(display);  // the focus window can vanish while we look
  const Window top = topLevelOf(display, focus);
  return !trap.failed() && top == under_pointer;
}

MenuKeyResult pressMenuKey(Display* display) {
  if (!userHoldsPrimary(display)) return MenuKeyResult::user_let_go;
  if (!keyboardFocusUnderPointer(display)) return MenuKeyResult::focus_elsewhere;
  const KeyCode menu = XKeysymToKeycode(display, XK_Menu);
  if (menu == 0) return MenuKeyResult::no_menu_key;
  XTestFakeKeyEvent(display, menu, True, CurrentTime);
  XTestFakeKeyEvent(display, menu, False, CurrentTime);
  XFlush(display);
  return MenuKeyResult::sent;
}

}  // namespace tandrel::desktop
