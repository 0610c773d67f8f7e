// Runs a scenario on a real desktop: the private headless one it is started in (Xvfb, session
// bus, accessibility bus). The layout application stands for the scenario's elements, the
// shipped daemon runs as it would for a user, the emulated user plays the input on the Xvfb
// mouse, and the posted events, the application's events, the daemon's log and the bus's
// notifications are judged by the same expectations as on the simulated desktop.
#pragma once

#include <Scenario.h>

#include <ostream>
#include <string>

namespace replay::desktop {

// The first step the real desktop cannot take, as "line N: reason"; empty when it can take all.
std::string UnsupportedStep(const Scenario& scenario);

// Prints every step and what the desktop saw; returns the number of failed expectations, or -1
// when the desktop could not be set up (the reason is printed).
int RunOnRealDesktop(const Scenario& scenario, std::ostream& timeline);

}  // namespace replay::desktop
