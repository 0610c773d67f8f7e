// The daemons of this desktop, whoever started them: the runner, or the pane from inside its
// bundle. A daemon belongs to the desktop whose DISPLAY it was started with.
#pragma once

#include <sys/types.h>

#include <vector>

namespace replay::desktop {

// The live (not zombie) Tandrel.app processes started on this DISPLAY.
std::vector<pid_t> DesktopDaemons();

// Asks each of them to quit (SIGTERM) and waits a little for them to go: a scenario leaves no
// daemon behind on the desktop it ran on.
void EndDesktopDaemons();

}  // namespace replay::desktop
