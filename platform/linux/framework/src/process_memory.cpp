#include "tandrel/desktop/process_memory.h"

#include <glib.h>
#include <malloc.h>

namespace tandrel::desktop {
namespace {

guint gPendingTrim = 0;

gboolean Trim(gpointer) {
  gPendingTrim = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void KeepProcessMemorySmall() {
  // Each thread that mallocs would otherwise get an arena of its own (up to 8 per core), and the
  // pages it touched there stay resident. The workers here are idle almost always: one arena is
  // plenty and costs no measurable contention.
  mallopt(M_ARENA_MAX, 1);
  gPendingTrim = g_idle_add_full(G_PRIORITY_LOW, Trim, nullptr, nullptr);
}

void TrimProcessMemorySoon() {
  // Measured over hundreds of contextual clicks: the live heap stays the same, but the blocks
  // each click frees land between live ones and malloc keeps their pages, about 10 kB more every
  // 100 clicks; trimmed a second later, the growth all but stops. Clicks in a row share a trim.
  if (gPendingTrim != 0) return;
  gPendingTrim = g_timeout_add_seconds_full(G_PRIORITY_LOW, 1, Trim, nullptr, nullptr);
}

}  // namespace tandrel::desktop
