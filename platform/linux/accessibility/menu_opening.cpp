/*
 * Picks how to open a context menu for an element by asking libatspi, with blocking calls, about
 * the element's application toolkit and the focus states up its parent chain. menuOpeningFor asks
 * about the toolkit first and walks the path only when the toolkit ignores a secondary press
 * during a held primary one. The walk's levels then go to menuKeyReachesElement. Any libatspi call
 * that fails along the way leaves the secondary press as the answer.
 */
#include "menu_opening.h"

#include <GLibPointers.h>

#include <atspi/atspi.h>

#include <charconv>
#include <vector>

namespace tandrel::desktop {

const char* describe(MenuOpening opening) {
  switch (opening) {
    case MenuOpening::secondaryPress:
      return "secondary press";
    case MenuOpening::menuKey:
      return "Menu key";
  }
  return "unknown";
}

bool ignoresSecondaryPressWhileHeld(std::string_view toolkitName, std::string_view toolkitVersion) {
  if (toolkitName.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Clearing bit 0x20 turns lowercase ASCII letters into uppercase, so "gtk", "Gtk" and "GTK"
    // all match.
    if ((toolkitName[i] & ~0x20) != "GTK"[i]) return false;
  }
  int major = 0;
  // from_chars stops at the first non-digit, so "4.8.3" gives major 4 and true, "3.24" gives 3 and
  // false, and an empty or non-numeric version returns false at the next line.
  const auto [end, error] =
      std::from_chars(toolkitVersion.data(), toolkitVersion.data() + toolkitVersion.size(), major);
  if (error != std::errc() || end == toolkitVersion.data()) return false;
  // GTK 4 and whatever follows it keep the one-gesture press handling.
  return major >= 4;
}

namespace {

bool isTextRole(AtspiRole role) {
  return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_TEXT ||
         role == ATSPI_ROLE_PARAGRAPH || role == ATSPI_ROLE_HEADING;
}

// A missing application, toolkit name or version counts as a toolkit that honours the secondary
// press. raw is set back to null before each reuse because a GError out-parameter must be null on
// entry.
bool toolkitIgnoresSecondaryPress(AtspiAccessible* element) {
  GError* raw = nullptr;
  GObjectPtr<AtspiAccessible> application(atspi_accessible_get_application(element, &raw));
  ErrorPtr error(raw);
  if (!application) return false;
  raw = nullptr;
  GCharPtr name(atspi_accessible_get_toolkit_name(application.get(), &raw));
  ErrorPtr nameError(raw);
  if (!name) return false;
  raw = nullptr;
  GCharPtr version(atspi_accessible_get_toolkit_version(application.get(), &raw));
  ErrorPtr versionError(raw);
  if (!version) return false;
  return ignoresSecondaryPressWhileHeld(name.get(), version.get());
}

struct Focus {
  bool focusable = false;
  bool focused = false;
};

// A missing state set reads as neither focusable nor focused.
Focus focusOf(AtspiAccessible* element) {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  if (!states) return {};
  return {atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE) != 0,
          atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) != 0};
}

}  // namespace

// Only the first level that is focused or focusable decides. For example, [label, focusable row
// without the focus] gives false at the row, and [label, focused list] gives true. An empty path
// gives false.
bool menuKeyReachesElement(std::span<const ElementFocus> fromElementUp) {
  for (const ElementFocus& level : fromElementUp) {
    if (level.focused) return true;
    // The item the user pressed did not take the focus: the key would go elsewhere.
    if (level.focusable) return false;
  }
  // Nothing that takes the focus lies under the point: the background of a view, whose menu
  // the key opens where the press has just cleared the selection.
  return !fromElementUp.empty() && !fromElementUp.front().isText;
}

namespace {

std::vector<ElementFocus> focusFromElementUp(AtspiAccessible* element) {
  std::vector<ElementFocus> levels;
  // The walk stops at the first focusable or focused level, at the application, at a role error,
  // at a missing parent (current becomes null) or after kMaxFocusSearch levels.
  GObjectPtr<AtspiAccessible> current(ATSPI_ACCESSIBLE(g_object_ref(element)));
  for (int level = 0; current && level < kMaxFocusSearch; ++level) {
    GError* raw = nullptr;
    const AtspiRole role = atspi_accessible_get_role(current.get(), &raw);
    ErrorPtr roleError(raw);
    // The window ends the path: the application above it takes no focus.
    if (roleError || role == ATSPI_ROLE_APPLICATION) break;
    const Focus focus = focusOf(current.get());
    levels.push_back({focus.focusable, focus.focused, isTextRole(role)});
    if (focus.focused || focus.focusable) break;
    raw = nullptr;
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), &raw));
    ErrorPtr error(raw);
    current = std::move(parent);
  }
  return levels;
}

}  // namespace

MenuOpening menuOpeningFor(const AccessibleElement& element) {
  // An empty element gets the secondary press without any libatspi call.
  if (!element) return MenuOpening::secondaryPress;
  if (!toolkitIgnoresSecondaryPress(element.get())) return MenuOpening::secondaryPress;
  const std::vector<ElementFocus> levels = focusFromElementUp(element.get());
  return menuKeyReachesElement(levels) ? MenuOpening::menuKey : MenuOpening::secondaryPress;
}

}  // namespace tandrel::desktop
