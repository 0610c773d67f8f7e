#include "instance_selection.h"

#include <X11/Xlib.h>

namespace tandrel::desktop {

std::string InstanceSelection::SelectionName(const std::string& identifier) {
  // The pointer belongs to the whole display, so the name carries no screen number.
  return "_TANDREL_INSTANCE_" + identifier;
}

InstanceSelection::InstanceSelection(const std::string& identifier) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  const Atom selection = XInternAtom(display_, SelectionName(identifier).c_str(), False);
  const Window owner_window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, 0);
  // Asking and claiming as one step: with the server grabbed no other client's request runs in
  // between, so of two instances started together exactly one finds the selection free.
  XGrabServer(display_);
  const bool free = XGetSelectionOwner(display_, selection) == None;
  if (free) XSetSelectionOwner(display_, selection, owner_window, CurrentTime);
  XUngrabServer(display_);
  const bool owned = free && XGetSelectionOwner(display_, selection) == owner_window;
  if (!owned) XDestroyWindow(display_, owner_window);
  XSync(display_, False);
  // The server gives the selection up when this connection closes, however the process ends.
  outcome_ = owned ? Outcome::owned : Outcome::taken;
}

InstanceSelection::~InstanceSelection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

}  // namespace tandrel::desktop
