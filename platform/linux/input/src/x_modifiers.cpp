#include "tandrel/desktop/x_modifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tandrel/desktop/mouse_event.h"

namespace tandrel::desktop {

ModifierMasks readModifierMasks(Display* display) {
  ModifierMasks masks{0, 0, 0};
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return ModifierMasks{};
  // Rows 3..7 are Mod1..Mod5; Shift, Lock and Control have fixed masks.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + k];
      if (code == 0) continue;
      const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
      const unsigned mask = 1u << row;
      switch (sym) {
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
        // The keys that pick a keyboard's third level, Option's part on a Mac keyboard.
        case XK_ISO_Level3_Shift:
        case XK_ISO_Level5_Shift:
        case XK_Mode_switch:
          masks.option |= mask;
          break;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
          masks.command |= mask;
          break;
        case XK_Num_Lock:
          masks.num_lock |= mask;
          break;
        default:
          break;
      }
    }
  }
  XFreeModifiermap(map);
  return masks;
}

std::uint32_t modifierFlags(unsigned x_state, const ModifierMasks& masks) {
  // Every modifier bit counts except Num Lock's. Num Lock is left out because this desktop
  // keeps it on for good on many machines (it is a keypad mode, not a key held with the click),
  // where it would taint every click. A map can put Num Lock on the same modifier as another
  // key; Num Lock wins for the same reason. The keyboard group bits (13 and 14) are left out
  // too: a second layout stays selected for as long as the user types in it.
  constexpr unsigned kModifierBits =
      ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  const unsigned state = x_state & kModifierBits & ~masks.num_lock;
  std::uint32_t flags = 0;
  if (state & ShiftMask) flags |= kModifierShift;
  if (state & ControlMask) flags |= kModifierControl;
  if (state & LockMask) flags |= kModifierCapsLock;
  if (state & masks.option) flags |= kModifierOption;
  if (state & masks.command) flags |= kModifierCommand;
  // A modifier whose key the map does not name (AltGr, Hyper or Mode_switch on a modifier of
  // their own, or any other key) still excludes the press; option is the nearest name for it.
  const unsigned named = ShiftMask | LockMask | ControlMask | masks.option | masks.command;
  if (state & ~named) flags |= kModifierOption;
  return flags;
}

}  // namespace tandrel::desktop
