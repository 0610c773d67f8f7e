// Keeps libatspi from mirroring every application's tree in this process.
#pragma once

namespace tandrel::desktop {

// After atspi_init, stops the accessibility bus from sending this process the signals with which
// libatspi builds and updates its copy of each application's objects (AddAccessible and the
// object events). The daemon reads every property fresh at each lookup, so those copies only
// cost memory, which grows with every window an application keeps, and wake-ups. Removals and
// applications leaving are still followed, so nothing that is gone stays referenced.
void stopMirroringApplications();

}  // namespace tandrel::desktop
