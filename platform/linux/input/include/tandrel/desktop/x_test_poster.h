#pragma once

// Posts synthetic button changes with the core XTest calls. The caller says which state each
// button should end in; only the buttons whose real state differs are pressed or released, since
// XTest pressing a button the user already holds leaves the XTEST device stuck with it down.
// A list that keeps the primary down beside other buttons is posted only while the user holds
// the primary on a physical device, so a press on top of the user's never outlives the user's.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tandrel/desktop/error.h"
#include "tandrel/desktop/x_menu_key.h"

struct _XDisplay;

namespace tandrel::desktop {

struct ButtonChange {
  unsigned x_button = 0;
  bool down = false;
  bool operator==(const ButtonChange&) const = default;
};

// What one post did.
struct PostReport {
  std::vector<ButtonChange> changes;  // in the order posted
  bool moved = false;                 // the pointer was taken to the point first
  bool restored = false;              // and put back afterwards
  // A list that keeps the primary down beside other buttons says the user holds the primary;
  // when no physical device holds it (the user let go), nothing is left posted.
  bool refused = false;
};

class XTestPoster {
 public:
  // Fails with no_display, or missing_extension when the server has no XTEST.
  static Result<std::unique_ptr<XTestPoster>> create(const std::string& display_name);
  ~XTestPoster();
  XTestPoster(const XTestPoster&) = delete;
  XTestPoster& operator=(const XTestPoster&) = delete;

  // Brings the buttons to `button_states` at root point (x, y): [0] primary, [1] secondary,
  // [2] tertiary (X buttons 1, 3, 2); buttons past the end of the list are left alone. Changes
  // are posted in list order. With update_cursor false a pointer that had to be moved to the
  // point is put back where it was.
  PostReport post(float x, float y, bool update_cursor, std::span<const bool> button_states);
  PostReport post(float x, float y, bool update_cursor, std::initializer_list<bool> button_states);

  // The Menu key, pressed and released on the poster's connection, in place of a secondary press
  // for a toolkit that ignores one while the primary is held (x_menu_key.h says when it is sent).
  MenuKeyResult pressMenuKey();

  // Two secondary clicks at (x, y), in place of a secondary press for a toolkit that ignores one
  // while the primary is held: the first ends the primary's gesture there, the second is taken
  // as a click of its own. Each click is posted only while a physical device holds the primary
  // and the secondary is up, read just before it; otherwise the report says refused and lists
  // what was posted (nothing, or the first click). Nothing is left pressed either way.
  PostReport clickSecondaryTwice(float x, float y, bool update_cursor);

  // The pointer's buttons as the server has them now: bit (n - 1) for X button n, n <= 5.
  std::uint32_t currentButtons() const;

  // Releases the buttons this poster pressed that are still down and that no physical device
  // holds. For the end of the program, whatever ends it.
  std::uint32_t releasePressedButtons();
  // Releases every button left down on the XTEST device that no physical device holds: what an
  // earlier poster that could not release them (killed) left behind.
  std::uint32_t releaseLeftoverButtons();
  // Whether `display` is the poster's own connection.
  bool owns(const _XDisplay* display) const;

 private:
  struct Impl;
  explicit XTestPoster(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::desktop
