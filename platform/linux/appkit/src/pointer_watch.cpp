#include "pointer_watch.h"

#include <glib-unix.h>
#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "tandrel/desktop/glib_pointers.h"
#include "tandrel/desktop/x_display.h"
#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {

namespace {

struct RawMotionMask {
  xcb_input_event_mask_t head;
  std::uint32_t bits;
};

void selectRawMotion(xcb_connection_t* c, xcb_window_t root, bool on) {
  const RawMotionMask mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                           on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_MOTION} : 0u};
  xcb_input_xi_select_events(c, root, 1, &mask.head);
}

// Sequence numbers wrap; an event sent after request `request` was handled carries it or later.
bool sentSince(std::uint32_t event_sequence, std::uint32_t request) {
  return static_cast<std::int32_t>(event_sequence - request) >= 0;
}

// A warp moves the pointer without raw motion (the server makes none for it): the place is
// asked again after this long even when nothing said it moved.
constexpr gint64 kWarpSeenWithinUs = 1000000;

}  // namespace

struct PointerWatch::Impl {
  XcbConnectionPtr connection;
  xcb_window_t root = XCB_NONE;
  std::uint8_t xinput_opcode = 0;
  // Until the first answer, the place is unknown as if the pointer had moved.
  bool moved = true;
  bool selected = true;
  bool broken = false;
  RootPoint last;
  gint64 asked_at = 0;
  SourcePtr source;

  xcb_connection_t* c() const { return connection.get(); }

  // Takes the events XCB has read, or also those in the socket; raw motion (sent after request
  // `since`, when given) says the pointer moved. Core events and errors are dropped.
  void takeEvents(bool read_socket, std::optional<std::uint32_t> since = std::nullopt) {
    while (true) {
      XcbReply<xcb_generic_event_t> event(read_socket ? xcb_poll_for_event(c())
                                                      : xcb_poll_for_queued_event(c()));
      if (!event) break;
      if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
      const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
      if (ge->extension == xinput_opcode && ge->event_type == XCB_INPUT_RAW_MOTION &&
          (!since || sentSince(event->full_sequence, *since))) {
        moved = true;
      }
    }
    broken = broken || xcb_connection_has_error(c()) != 0;
  }

  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->takeEvents(true);
    if (self->broken) {
      // The main context keeps its own reference until the source is gone.
      g_source_unref(self->source.release());
      return G_SOURCE_REMOVE;
    }
    // One event says enough until the next read asks where the pointer went.
    if (self->moved && self->selected) {
      selectRawMotion(self->c(), self->root, false);
      xcb_flush(self->c());
      self->selected = false;
    }
    return G_SOURCE_CONTINUE;
  }

  std::optional<RootPoint> position() {
    if (broken) return std::nullopt;
    takeEvents(true);
    if (!moved && g_get_monotonic_time() - asked_at < kWarpSeenWithinUs) return last;
    // Selected again before the query: a move the query does not see comes as an event after it.
    if (!selected) selectRawMotion(c(), root, true);
    selected = true;
    const xcb_query_pointer_cookie_t query = xcb_query_pointer(c(), root);
    const auto reply = xcbReply(c(), query, &xcb_query_pointer_reply);
    if (!reply) {
      broken = broken || xcb_connection_has_error(c()) != 0;
      return std::nullopt;
    }
    moved = false;
    asked_at = g_get_monotonic_time();
    // Read while waiting for the answer: only those sent after it was made say something new.
    takeEvents(false, query.sequence);
    if (reply->same_screen == 0) {
      moved = true;
      return std::nullopt;
    }
    last = RootPoint{reply->root_x, reply->root_y};
    return last;
  }
};

PointerWatch::PointerWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PointerWatch::~PointerWatch() = default;

std::unique_ptr<PointerWatch> PointerWatch::open(const std::string& display_name,
                                                 GMainContext* context) {
  auto impl = std::make_unique<Impl>();
  int screen = 0;
  impl->connection = connectXcb(display_name, &screen);
  if (!impl->connection) return nullptr;
  xcb_connection_t* c = impl->c();
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
  if (xinput == nullptr || xinput->present == 0) return nullptr;
  impl->xinput_opcode = xinput->major_opcode;
  const auto version =
      xcbReply(c, xcb_input_xi_query_version(c, 2, 2), &xcb_input_xi_query_version_reply);
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 1)) {
    return nullptr;
  }
  impl->root = rootWindowOf(c, screen);
  selectRawMotion(c, impl->root, true);
  xcb_flush(c);
  impl->source.reset(g_unix_fd_source_new(
      xcb_get_file_descriptor(c), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
  g_source_set_callback(impl->source.get(), G_SOURCE_FUNC(&Impl::onReadable), impl.get(), nullptr);
  g_source_set_static_name(impl->source.get(), "tandrel-pointer");
  g_source_attach(impl->source.get(), context);
  return std::unique_ptr<PointerWatch>(new PointerWatch(std::move(impl)));
}

std::optional<RootPoint> PointerWatch::position() {
  return impl_->position();
}

}  // namespace tandrel::desktop
