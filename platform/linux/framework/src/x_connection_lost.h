// The end of the program when a connection to the X display breaks, whichever library holds it.
#pragma once

struct _XDisplay;

namespace tandrel::desktop {

// Logs one line naming `display_name`, releases what the poster pressed unless `broken` is the
// poster's own connection, and ends the process with status 1 without running the exit-time
// destructors, which would talk to the dead connection again. Later calls, from a release that
// fails on another broken connection, only end it.
[[noreturn]] void ExitForLostXConnection(const char* display_name,
                                         const _XDisplay* broken = nullptr);

}  // namespace tandrel::desktop
