// Where the desktop opens a menu in another way than the secondary press it was asked to post
// (the Menu key or two secondary clicks, for GTK 4), the monitor passes over any clicks and
// delivers the press it would have seen coming back in their stead: the daemon passes that one
// event on unexamined, and the user's next drag or release must not be the one it skips.
#pragma once

#include <cstddef>

namespace tandrel::desktop {

// Delivers a secondary-button press at (x, y) to the monitor's handler from the run loop, before
// any event the monitor reads after this call.
void DeliverStandInSecondaryPress(float x, float y);

// The next `count` secondary presses and releases the monitor reads are the poster's own: they
// are not delivered. Call it right after posting them.
void PassOverPostedSecondaryEvents(std::size_t count);

}  // namespace tandrel::desktop
