#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "tandrel/desktop/x_display.h"
#include "tandrel/desktop/x_error_trap.h"
#include "tandrel/desktop/x_settings_reader.h"

namespace tandrel::desktop {

namespace {

struct XFreer {
  void operator()(unsigned char* p) const { XFree(p); }
};

}  // namespace

struct XSettingsReader::Impl {
  DisplayPtr dpy;
  std::function<void()> changed;
  GSource* source = nullptr;
  Window owner = None;

  Atom selection() const {
    const std::string name = "_XSETTINGS_S" + std::to_string(DefaultScreen(dpy.get()));
    return XInternAtom(dpy.get(), name.c_str(), False);
  }

  // Asks the current manager's window for its property changes and its end.
  void followOwner() {
    Display* d = dpy.get();
    owner = XGetSelectionOwner(d, selection());
    if (owner == None) return;
    ErrorTrap trap(d);
    XSelectInput(d, owner, PropertyChangeMask | StructureNotifyMask);
    if (trap.failed()) owner = None;  // gone already; its successor announces itself
  }

  // Whether the event says the settings may be different now.
  bool isChange(const XEvent& event) {
    Display* d = dpy.get();
    switch (event.type) {
      case PropertyNotify:
        return event.xproperty.window == owner &&
               event.xproperty.atom == XInternAtom(d, "_XSETTINGS_SETTINGS", False);
      case DestroyNotify:
        if (event.xdestroywindow.window != owner) return false;
        followOwner();
        return true;
      case ClientMessage:
        // A new manager says so on the root window (the MANAGER convention).
        if (event.xclient.message_type != XInternAtom(d, "MANAGER", False) ||
            static_cast<Atom>(event.xclient.data.l[1]) != selection()) {
          return false;
        }
        followOwner();
        return true;
      default:
        return false;
    }
  }

  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Display* d = self->dpy.get();
    for (;;) {
      bool changed = false;
      // XPending reads the socket too. Reading the new settings can queue more events, which
      // the next turn takes before the socket is watched again.
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        changed |= self->isChange(event);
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
  Display* d = impl.dpy.get();
  XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
  impl.followOwner();
  XSync(d, False);
  impl.source = g_unix_fd_source_new(ConnectionNumber(d), G_IO_IN);
  g_source_set_callback(impl.source, G_SOURCE_FUNC(&Impl::onReadable), &impl, nullptr);
  g_source_set_name(impl.source, "tandrel-xsettings");
  g_source_attach(impl.source, context);
}

std::unique_ptr<XSettingsReader> XSettingsReader::open(const std::string& display_name) {
  auto impl = std::make_unique<Impl>();
  impl->dpy = openDisplay(display_name);
  if (!impl->dpy) return nullptr;
  return std::unique_ptr<XSettingsReader>(new XSettingsReader(std::move(impl)));
}

std::optional<XSettings> XSettingsReader::read() {
  Display* dpy = impl_->dpy.get();
  const std::string selection_name = "_XSETTINGS_S" + std::to_string(DefaultScreen(dpy));
  const Atom selection = XInternAtom(dpy, selection_name.c_str(), False);
  const Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  const Window owner = XGetSelectionOwner(dpy, selection);
  if (owner == None) return std::nullopt;

  // The manager's window can vanish between finding it and reading it.
  ErrorTrap trap(dpy);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(dpy, owner, property, 0, LONG_MAX, False, property, &type,
                                        &format, &items, &after, &raw);
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (trap.failed() || status != Success || !data || type != property || format != 8) {
    return std::nullopt;
  }
  return parseXSettings(std::span<const std::uint8_t>(data.get(), items));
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
