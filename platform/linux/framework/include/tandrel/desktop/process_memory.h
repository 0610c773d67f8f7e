// A long-running desktop process keeps its heap small: the GLib and D-Bus worker threads share
// the main thread's malloc arena instead of each reserving its own, and what start-up and each
// burst of work freed goes back to the system once the main loop is idle again.
#pragma once

namespace tandrel::desktop {

// Call first thing in main, before any thread starts; the trim needs a GLib main loop to run.
void KeepProcessMemorySmall();

// Gives the heap's free pages back to the system about a second from now, once for all calls
// until then: for the end of a burst of work, such as a lookup and the click that follows it.
void TrimProcessMemorySoon();

}  // namespace tandrel::desktop
