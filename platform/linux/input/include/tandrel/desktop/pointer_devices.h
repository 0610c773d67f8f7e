#pragma once

// Which buttons each kind of pointer device holds. The core pointer state merges every device:
// it cannot tell a button the user holds on a mouse from one that a poster left pressed on the
// XTEST device. Each slave device keeps its own state, which XInput 1 can read (XInput 2's
// pointer query answers for master devices only).

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tandrel/desktop/error.h"

struct _XDisplay;

namespace tandrel::desktop {

// Bit (n - 1) for X button n, buttons 1 to 32.
struct PointerDeviceButtons {
  std::uint32_t physical = 0;   // held on any slave pointer that is not an XTEST device
  std::uint32_t synthetic = 0;  // held on an XTEST device (posted events)
  bool readable = false;        // the server answered with XInput
};

PointerDeviceButtons readPointerDeviceButtons(_XDisplay* display);

// The pointer at one moment: where the core pointer is, its merged buttons, and each kind of
// device's buttons.
struct PointerReading {
  int x = 0;
  int y = 0;
  std::uint32_t core = 0;  // bit (n - 1) for X button n, n <= 5
  PointerDeviceButtons devices;
};

// Reads the pointer in one round trip to the server: the slave pointers found at the last
// reading are asked about in the same batch as the device list, and only when the list has
// changed since is a second batch sent for the devices it names now.
class PointerReader {
 public:
  PointerReading read(_XDisplay* display);
  PointerReading read(xcb_connection_t* connection, xcb_window_t root);

 private:
  xcb_atom_t xtestProperty(xcb_connection_t* connection);

  std::vector<std::uint8_t> slaves_;  // the slave pointers at the last reading
  std::optional<xcb_atom_t> xtest_property_;
};

// Releases, through XTest, those of `which` that an XTEST device holds and no physical device
// does: what a poster that ended before its releases left pressed. Returns the buttons released.
std::uint32_t releaseSyntheticButtons(_XDisplay* display, std::uint32_t which);
std::uint32_t releaseSyntheticButtons(xcb_connection_t* connection, xcb_window_t root,
                                      std::uint32_t which);

// The same for every button, on an XCB connection of its own, closed at once: what an earlier
// program that was killed left down, released without opening anything of Xlib. Fails with
// no_display, or missing_extension when the server has no XTEST.
Result<std::uint32_t> releaseLeftoverButtons(const std::string& display_name);

}  // namespace tandrel::desktop
