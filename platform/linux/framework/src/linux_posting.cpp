// Posting with XTest: only the buttons whose state changes are pressed or released.
#include "linux_posting.h"

#include "menu_opening_note.h"
#include "monitor_stand_in.h"

#include <CoreGraphics/CGEvent.h>
#include <Foundation/NSLog.h>

#include <tandrel/desktop/pointer_devices.h>
#include <tandrel/desktop/x_test_poster.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <optional>

namespace tandrel::desktop {
namespace {

// The poster, made at the first post that needs it; `tried` once it was made or could not be.
struct PosterState {
  std::unique_ptr<tandrel::desktop::XTestPoster> poster;
  bool tried = false;
};

PosterState& State() {
  static PosterState state;
  return state;
}

void ReportNoPoster(const tandrel::desktop::Error& error) {
  State().tried = true;
  NSLog("Cannot post mouse events: %s", error.message.c_str());
}

tandrel::desktop::XTestPoster* Poster() {
  PosterState& state = State();
  if (!state.tried) {
    state.tried = true;
    auto created = tandrel::desktop::XTestPoster::create("");
    if (created) {
      state.poster = std::move(*created);
    } else {
      ReportNoPoster(created.error());
    }
  }
  return state.poster.get();
}

// A secondary press under a held primary, where the toolkit would ignore it (GTK 4), is posted the
// way the lookup chose for the element: the Menu key, or two secondary clicks where the key would
// not reach it (or cannot reach the window). Neither leaves anything pressed; the monitor passes
// over the clicks and hands the daemon the press it expects back. Nothing when the press is to be
// posted as asked.
std::optional<CGError> OpenMenuAnotherWay(XTestPoster& poster, CGPoint point, bool updateCursor) {
  const MenuOpening way = TakeMenuOpeningAt(point.x, point.y);
  if (way == MenuOpening::secondaryPress) return std::nullopt;
  if (way == MenuOpening::menuKey) {
    switch (poster.pressMenuKey()) {
      case MenuKeyResult::sent:
        DeliverStandInSecondaryPress(point.x, point.y);
        return kCGErrorSuccess;
      case MenuKeyResult::user_let_go:
        return kCGErrorFailure;
      case MenuKeyResult::focus_elsewhere:
      case MenuKeyResult::no_menu_key:
        break;  // the clicks reach the element all the same
    }
  }
  const PostReport clicks = poster.clickSecondaryTwice(point.x, point.y, updateCursor);
  PassOverPostedSecondaryEvents(clicks.changes.size());
  if (clicks.refused) return kCGErrorFailure;
  DeliverStandInSecondaryPress(point.x, point.y);
  return kCGErrorSuccess;
}

}  // namespace

void ReleaseLeftoverButtons() {
  PosterState& state = State();
  if (state.poster) {
    state.poster->releaseLeftoverButtons();
    return;
  }
  if (state.tried) return;
  // On an XCB connection of its own, closed at once: the poster is opened at the first hold that
  // needs it, so a daemon that only waits runs nothing of Xlib. A server that cannot take posts
  // is said at start all the same.
  auto released = tandrel::desktop::releaseLeftoverButtons("");
  if (!released) ReportNoPoster(released.error());
}

void ReleasePostedButtons(const _XDisplay* broken) {
  auto* poster = State().poster.get();
  if (poster == nullptr || poster->owns(broken)) return;
  poster->releasePressedButtons();
}

}  // namespace tandrel::desktop

CGError CGPostMouseEvent(CGPoint point, boolean_t updateCursor, CGButtonCount buttonCount,
                         boolean_t mouseButtonDown, ...) {
  if (buttonCount < 1 || buttonCount > 32) return kCGErrorIllegalArgument;
  auto* poster = tandrel::desktop::Poster();
  if (poster == nullptr) return kCGErrorFailure;

  // The poster's list is primary, secondary, tertiary, like the call's.
  bool states[32];
  states[0] = mouseButtonDown != 0;
  va_list more;
  va_start(more, mouseButtonDown);
  for (CGButtonCount i = 1; i < buttonCount; ++i) states[i] = va_arg(more, boolean_t) != 0;
  va_end(more);
  if (buttonCount >= 2 && states[0] && states[1]) {
    if (auto opened = tandrel::desktop::OpenMenuAnotherWay(*poster, point, updateCursor != 0)) {
      return *opened;
    }
  }
  const auto report =
      poster->post(point.x, point.y, updateCursor != 0,
                   std::span<const bool>(states, std::min<CGButtonCount>(buttonCount, 3)));
  // The user let go of the primary that the call says is held: nothing stays posted.
  return report.refused ? kCGErrorFailure : kCGErrorSuccess;
}
