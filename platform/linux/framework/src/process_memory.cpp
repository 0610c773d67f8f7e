#include "tandrel/desktop/process_memory.h"

#include <glib.h>
#include <malloc.h>

namespace tandrel::desktop {
namespace {

gboolean TrimAfterStart(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void KeepProcessMemorySmall() {
  // Each thread that mallocs would otherwise get an arena of its own (up to 8 per core), and the
  // pages it touched there stay resident. The workers here are idle almost always: one arena is
  // plenty and costs no measurable contention.
  mallopt(M_ARENA_MAX, 1);
  g_idle_add_full(G_PRIORITY_LOW, TrimAfterStart, nullptr, nullptr);
}

}  // namespace tandrel::desktop
