#include "tandrel/desktop/menu_opening.h"

#include "tandrel/desktop/glib_pointers.h"

#include <atspi/atspi.h>

#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::desktop {

const char* describe(MenuOpening opening) {
  switch (opening) {
    case MenuOpening::secondaryPress:
      return "secondary press";
    case MenuOpening::menuKey:
      return "Menu key";
    case MenuOpening::twoSecondaryClicks:
      return "two secondary clicks";
  }
  return "unknown";
}

bool ignoresSecondaryPressWhileHeld(std::string_view toolkitName, std::string_view toolkitVersion) {
  if (toolkitName.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((toolkitName[i] & ~0x20) != "GTK"[i]) return false;
  }
  int major = 0;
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

// The choice has its own allowance, after the lookup's: a slow application costs the Menu key
// (the clicks or the secondary press are posted), never a late menu. Each call gets what is
// left of it.
class Allowance {
 public:
  explicit Allowance(std::chrono::milliseconds total)
      : deadline_(std::chrono::steady_clock::now() + total) {}
  bool arm() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    atspi_set_timeout(static_cast<int>(left.count()), static_cast<int>(left.count()));
    return true;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

// The toolkit's answer, asked once per application. The reference keeps the key from being
// reused by another application's object.
std::unordered_map<AtspiAccessible*, std::pair<AccessibleElement, bool>>& toolkitVerdicts() {
  static std::unordered_map<AtspiAccessible*, std::pair<AccessibleElement, bool>> verdicts;
  return verdicts;
}

bool toolkitIgnoresSecondaryPress(const AccessibleElement& application,
                                  const Allowance& allowance) {
  auto& verdicts = toolkitVerdicts();
  if (auto known = verdicts.find(application.get()); known != verdicts.end()) {
    return known->second.second;
  }
  if (!allowance.arm()) return false;
  GError* raw = nullptr;
  GCharPtr name(atspi_accessible_get_toolkit_name(application.get(), &raw));
  ErrorPtr nameError(raw);
  if (!name || !allowance.arm()) return false;
  raw = nullptr;
  GCharPtr version(atspi_accessible_get_toolkit_version(application.get(), &raw));
  ErrorPtr versionError(raw);
  if (!version) return false;
  const bool ignores = ignoresSecondaryPressWhileHeld(name.get(), version.get());
  // Applications come and go; a handful is all a desktop has at once.
  if (verdicts.size() >= 64) verdicts.clear();
  verdicts.emplace(application.get(), std::make_pair(application, ignores));
  return ignores;
}

struct Focus {
  bool focusable = false;
  bool focused = false;
};

Focus focusOf(AtspiAccessible* element) {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  if (!states) return {};
  return {atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE) != 0,
          atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) != 0};
}

}  // namespace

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

// The path from the element up to its window, or nothing when the allowance ran out first.
// One call a level: the parents are known from the lookup's descent.
std::optional<std::vector<ElementFocus>> focusFromElementUp(AtspiAccessible* element,
                                                            AtspiAccessible* application,
                                                            const Allowance& allowance) {
  if (!allowance.arm()) return std::nullopt;
  GError* raw = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element, &raw);
  ErrorPtr roleError(raw);
  if (roleError) return std::nullopt;
  std::vector<ElementFocus> levels;
  GObjectPtr<AtspiAccessible> current(ATSPI_ACCESSIBLE(g_object_ref(element)));
  for (int level = 0; current && current.get() != application && level < kMaxFocusSearch; ++level) {
    if (!allowance.arm()) return std::nullopt;
    const Focus focus = focusOf(current.get());
    levels.push_back({focus.focusable, focus.focused, level == 0 && isTextRole(role)});
    if (focus.focused || focus.focusable) break;
    if (!allowance.arm()) return std::nullopt;
    raw = nullptr;
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), &raw));
    ErrorPtr error(raw);
    current = std::move(parent);
  }
  return levels;
}

}  // namespace

MenuOpening menuOpeningFor(const AccessibleElement& element, const AccessibleElement& application,
                           std::chrono::milliseconds allowed) {
  if (!element || !application) return MenuOpening::secondaryPress;
  const Allowance allowance(allowed);
  if (!allowance.arm()) return MenuOpening::secondaryPress;
  if (!toolkitIgnoresSecondaryPress(application, allowance)) {
    return MenuOpening::secondaryPress;
  }
  const auto levels = focusFromElementUp(element.get(), application.get(), allowance);
  return levels && menuKeyReachesElement(*levels) ? MenuOpening::menuKey
                                                  : MenuOpening::twoSecondaryClicks;
}

}  // namespace tandrel::desktop
