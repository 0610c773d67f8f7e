// The poster's part in starting and ending the program: no button it pressed outlives it.
#pragma once

struct _XDisplay;

namespace tandrel::desktop {

// Releases what an earlier program that could not end cleanly left pressed on the XTEST device.
void ReleaseLeftoverButtons();
// Releases the buttons this program pressed and still holds, unless `broken` is the poster's own
// connection (nothing can be sent on it any more).
void ReleasePostedButtons(const _XDisplay* broken = nullptr);

}  // namespace tandrel::desktop
