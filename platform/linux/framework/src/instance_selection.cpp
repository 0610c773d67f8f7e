#include "instance_selection.h"

#include <cstdint>

#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {
namespace {

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
  auto owner = xcbReply(c, xcb_get_selection_owner(c, selection), xcb_get_selection_owner_reply);
  return owner ? owner->owner : XCB_NONE;
}

}  // namespace

std::string InstanceSelection::SelectionName(const std::string& identifier) {
  // The pointer belongs to the whole display, so the name carries no screen number.
  return "_TANDREL_INSTANCE_" + identifier;
}

InstanceSelection::InstanceSelection(const std::string& identifier) {
  int screen = 0;
  connection_ = connectXcb("", &screen);
  xcb_connection_t* c = connection_.get();
  if (c == nullptr) return;
  const std::string name = SelectionName(identifier);
  auto atom =
      xcbReply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
               xcb_intern_atom_reply);
  if (!atom) return;
  const xcb_atom_t selection = atom->atom;
  const xcb_window_t owner_window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner_window, rootWindowOf(c, screen), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Asking and claiming as one step: with the server grabbed no other client's request runs in
  // between, so of two instances started together exactly one finds the selection free.
  xcb_grab_server(c);
  const bool free = SelectionOwner(c, selection) == XCB_NONE;
  if (free) xcb_set_selection_owner(c, owner_window, selection, XCB_CURRENT_TIME);
  xcb_ungrab_server(c);
  const bool owned = free && SelectionOwner(c, selection) == owner_window;
  if (!owned) xcb_destroy_window(c, owner_window);
  xcb_flush(c);
  // The server gives the selection up when this connection closes, however the process ends.
  outcome_ = owned ? Outcome::owned : Outcome::taken;
}

}  // namespace tandrel::desktop
