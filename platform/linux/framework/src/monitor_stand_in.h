// Where the desktop opens a menu in another way than the secondary press it was asked to post
// (the Menu key, for GTK 4), the press the monitor would have seen coming back is delivered in
// its stead: the daemon passes that one event on unexamined, and the user's next drag or
// release must not be the one it skips.
#pragma once

namespace tandrel::desktop {

// Delivers a secondary-button press at (x, y) to the monitor's handler from the run loop, before
// any event the monitor reads after this call.
void DeliverStandInSecondaryPress(float x, float y);

}  // namespace tandrel::desktop
