// The module's entry points; everything else in it stays hidden.
#include "tandrel/desktop/accessibility_module.h"

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

#include "tandrel/desktop/atspi_hit_test.h"
#include "tandrel/desktop/atspi_quiet_cache.h"
#include "tandrel/desktop/menu_opening.h"

namespace {

// The element the last lookup found, for the contextual click that may follow at that point.
struct Found {
  float x = 0;
  float y = 0;
  tandrel::desktop::AccessibleElement element;
  tandrel::desktop::AccessibleElement application;
};

std::optional<Found>& LastFound() {
  static std::optional<Found> found;
  return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tandrel_role_at(int x, int y, char* role,
                                                                      std::size_t size) {
  using tandrel::desktop::ErrorCode;
  static tandrel::desktop::AtspiHitTest hitTest;
  // Once, right after libatspi has started: the daemon keeps no copy of other applications.
  static const bool quiet = (tandrel::desktop::stopMirroringApplications(), true);
  (void)quiet;
  LastFound().reset();
  if (role == nullptr || size == 0) return 1 + static_cast<int>(ErrorCode::invalid_argument);
  role[0] = '\0';
  const auto hit = hitTest.elementAt(x, y);
  if (!hit) return 1 + static_cast<int>(hit.error().code);
  std::snprintf(role, size, "%s", hit->role.c_str());
  LastFound() = Found{float(x), float(y), hit->element, hit->application};
  return 0;
}

extern "C" __attribute__((visibility("default"))) int tandrel_menu_opening_at(float x, float y) {
  using tandrel::desktop::MenuOpening;
  std::optional<Found> found = std::exchange(LastFound(), std::nullopt);
  if (!found || found->x != x || found->y != y) return int(MenuOpening::secondaryPress);
  return int(tandrel::desktop::menuOpeningFor(found->element, found->application));
}

// Checked against the types the loader casts the symbols to.
static_assert(std::is_same_v<decltype(&tandrel_role_at), tandrel::desktop::RoleAtFunction>);
static_assert(
    std::is_same_v<decltype(&tandrel_menu_opening_at), tandrel::desktop::MenuOpeningAtFunction>);
