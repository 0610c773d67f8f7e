#include "tandrel/desktop/x_modifiers.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "tandrel/desktop/mouse_event.h"
#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {

ModifierMasks readModifierMasks(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const auto modifiers_cookie = xcb_get_modifier_mapping(connection);
  const auto keys_cookie = xcb_get_keyboard_mapping(
      connection, setup->min_keycode,
      static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
  auto modifiers = xcbReply(connection, modifiers_cookie, &xcb_get_modifier_mapping_reply);
  auto keys = xcbReply(connection, keys_cookie, &xcb_get_keyboard_mapping_reply);
  if (!modifiers || !keys) return ModifierMasks{};
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int per_modifier = modifiers->keycodes_per_modifier;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
  const int syms_length = xcb_get_keyboard_mapping_keysyms_length(keys.get());
  const int per_code = keys->keysyms_per_keycode;
  ModifierMasks masks{0, 0, 0};
  // Rows 3..7 are Mod1..Mod5; Shift, Lock and Control have fixed masks.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
    for (int k = 0; k < per_modifier; ++k) {
      const xcb_keycode_t code = codes[row * per_modifier + k];
      if (code < setup->min_keycode) continue;  // 0: an empty slot
      // The key's first keysym: its first group, unshifted.
      const int at = (code - setup->min_keycode) * per_code;
      if (per_code == 0 || at >= syms_length) continue;
      const xcb_keysym_t sym = syms[at];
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
