// A long-running desktop process keeps its heap small: the GLib and D-Bus worker threads share
// the main thread's malloc arena instead of each reserving its own, and what start-up freed goes
// back to the system once the main loop first goes idle.
#pragma once

namespace tandrel::desktop {

// Call first thing in main, before any thread starts; the trim needs a GLib main loop to run.
void KeepProcessMemorySmall();

}  // namespace tandrel::desktop
