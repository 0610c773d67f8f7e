#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "tandrel/desktop/x_display.h"
#include "tandrel/desktop/x_settings_reader.h"
#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {

// On a connection of XCB alone: the reader needs nothing of Xlib.
struct XSettingsReader::Impl {
  XcbConnectionPtr connection;
  int screen = 0;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t selection = XCB_NONE;  // _XSETTINGS_S<screen>
  xcb_atom_t property = XCB_NONE;   // _XSETTINGS_SETTINGS
  xcb_atom_t manager = XCB_NONE;    // MANAGER
  std::function<void()> changed;
  GSource* source = nullptr;
  xcb_window_t owner = XCB_NONE;

  xcb_connection_t* c() const { return connection.get(); }

  // The names the reader asks about, in one round trip.
  bool internAtoms() {
    const std::string names[] = {"_XSETTINGS_S" + std::to_string(screen), "_XSETTINGS_SETTINGS",
                                 "MANAGER"};
    xcb_intern_atom_cookie_t cookies[3];
    for (int i = 0; i < 3; ++i) {
      cookies[i] =
          xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(names[i].size()), names[i].c_str());
    }
    xcb_atom_t* atoms[] = {&selection, &property, &manager};
    for (int i = 0; i < 3; ++i) {
      auto reply = xcbReply(c(), cookies[i], xcb_intern_atom_reply);
      if (!reply) return false;
      *atoms[i] = reply->atom;
    }
    return true;
  }

  xcb_window_t currentOwner() const {
    auto reply =
        xcbReply(c(), xcb_get_selection_owner(c(), selection), xcb_get_selection_owner_reply);
    return reply ? reply->owner : XCB_NONE;
  }

  // Asks the current manager's window for its property changes and its end.
  void followOwner() {
    owner = currentOwner();
    if (owner == XCB_NONE) return;
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE |
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c(), xcb_change_window_attributes_checked(c(), owner, XCB_CW_EVENT_MASK, events)));
    if (error) owner = XCB_NONE;  // gone already; its successor announces itself
  }

  // Whether the event says the settings may be different now.
  bool isChange(const xcb_generic_event_t& event) {
    switch (event.response_type & ~0x80) {
      case XCB_PROPERTY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        return e.window == owner && e.atom == property;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (e.window != owner) return false;
        followOwner();
        return true;
      }
      case XCB_CLIENT_MESSAGE: {
        // A new manager says so on the root window (the MANAGER convention).
        const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (e.type != manager || e.format != 32 || e.data.data32[1] != selection) return false;
        followOwner();
        return true;
      }
      default:
        return false;
    }
  }

  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (;;) {
      bool changed = false;
      // Reading the new settings can queue more events, which the next turn takes before the
      // socket is watched again.
      while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(self->c())}) {
        changed |= self->isChange(*event);
      }
      // A server that has gone is the monitor's to report; here the watch just ends, rather
      // than wake for a socket that stays readable for ever.
      if (xcb_connection_has_error(self->c()) != 0) {
        // The main context keeps its own reference until the source is gone.
        g_source_unref(std::exchange(self->source, nullptr));
        return G_SOURCE_REMOVE;
      }
      if (!changed) return G_SOURCE_CONTINUE;
      if (self->changed) self->changed();
    }
  }

  void stopWatching() {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }

  ~Impl() { stopWatching(); }
};

std::chrono::milliseconds saneDoubleClickTime(std::chrono::milliseconds served) {
  return std::clamp(served, kShortestDoubleClickTime, kLongestDoubleClickTime);
}

XSettingsReader::XSettingsReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XSettingsReader::~XSettingsReader() = default;

void XSettingsReader::watch(GMainContext* context, std::function<void()> changed) {
  Impl& impl = *impl_;
  impl.stopWatching();
  impl.changed = std::move(changed);
  const std::uint32_t events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(impl.c(), impl.root, XCB_CW_EVENT_MASK, events);
  impl.followOwner();
  impl.source = g_unix_fd_source_new(xcb_get_file_descriptor(impl.c()), G_IO_IN);
  g_source_set_callback(impl.source, G_SOURCE_FUNC(&Impl::onReadable), &impl, nullptr);
  g_source_set_name(impl.source, "tandrel-xsettings");
  g_source_attach(impl.source, context);
}

std::unique_ptr<XSettingsReader> XSettingsReader::open(const std::string& display_name) {
  auto impl = std::make_unique<Impl>();
  impl->connection = connectXcb(display_name, &impl->screen);
  if (!impl->connection) return nullptr;
  impl->root = rootWindowOf(impl->c(), impl->screen);
  if (!impl->internAtoms()) return nullptr;
  return std::unique_ptr<XSettingsReader>(new XSettingsReader(std::move(impl)));
}

std::optional<XSettings> XSettingsReader::read() {
  xcb_connection_t* c = impl_->c();
  const xcb_window_t owner = impl_->currentOwner();
  if (owner == XCB_NONE) return std::nullopt;
  // The manager's window can vanish between finding it and reading it: an error then, no reply.
  auto reply = xcbReply(
      c, xcb_get_property(c, 0, owner, impl_->property, impl_->property, 0, UINT32_MAX / 4),
      xcb_get_property_reply);
  if (!reply || reply->type != impl_->property || reply->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  return parseXSettings(std::span<const std::uint8_t>(bytes, length));
}

std::optional<std::chrono::milliseconds> XSettingsReader::managedDoubleClickTime() {
  const auto settings = read();
  if (!settings) return std::nullopt;
  const auto it = settings->values.find("Net/DoubleClickTime");
  if (it == settings->values.end()) return std::nullopt;
  const auto* ms = std::get_if<std::int32_t>(&it->second);
  if (ms == nullptr || *ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

std::chrono::milliseconds XSettingsReader::doubleClickTime() {
  return saneDoubleClickTime(managedDoubleClickTime().value_or(kFallbackDoubleClickTime));
}

std::uint32_t XSettingsReader::doubleClickTicks() {
  return millisecondsToTicks(doubleClickTime());
}

}  // namespace tandrel::desktop
