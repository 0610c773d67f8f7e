// The module's one entry point; everything else in it stays hidden.
#include "accessibility_module.h"

#include <cstdio>
#include <type_traits>

#include "atspi_hit_test.h"
#include "atspi_quiet_cache.h"

extern "C" __attribute__((visibility("default"))) int tandrel_role_at(int x, int y, char* role,
                                                                      std::size_t size) {
  static tandrel::desktop::AtspiHitTest hitTest;
  // Once, right after libatspi has started: the daemon keeps no copy of other applications.
  static const bool quiet = (tandrel::desktop::stopMirroringApplications(), true);
  (void)quiet;
  if (role == nullptr || size == 0) return tandrel::desktop::AtspiHitTest::kCallFailed;
  role[0] = '\0';
  tandrel::desktop::HitTestResult hit = hitTest.elementAt(x, y);
  if (!hit.ok()) return hit.error;
  std::snprintf(role, size, "%s", hit.role.c_str());
  return 0;
}

// Checked against the type the loader casts the symbol to.
static_assert(std::is_same_v<decltype(&tandrel_role_at), tandrel::desktop::RoleAtFunction>);
