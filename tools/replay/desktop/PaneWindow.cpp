#include "PaneWindow.h"

#include <atspi/atspi.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "virtual_user.h"

namespace replay::desktop {
namespace {

using namespace std::chrono_literals;
using tandrel::testing::ChildProcess;

// How long the window may take to show its controls on a loaded machine.
constexpr auto kShowingLimit = 30s;
// Where the window goes: right of and below the layout application's elements.
constexpr int kWindowX = 600, kWindowY = 560;
// The delay slider's handle, along the groove, in pixels (the style's handle is about this long).
constexpr int kHandleLength = 16;
// How long a moved handle may take to show its new value.
constexpr auto kValueSettles = 300ms;
constexpr double kValueTolerance = 0.005;  // the slider counts in hundredths of a second
constexpr int kDragRounds = 80;

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

std::string NameOf(AtspiAccessible* node) {
  gchar* name = atspi_accessible_get_name(node, nullptr);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

bool HasState(AtspiAccessible* node, AtspiStateType state) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(node));
  return states && atspi_state_set_contains(states.get(), state);
}

std::optional<Rect> ExtentsOf(AtspiAccessible* node) {
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(node));
  if (!component) return std::nullopt;
  AtspiRect* extents =
      atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (extents == nullptr) return std::nullopt;
  Rect rect{extents->x, extents->y, extents->width, extents->height};
  g_free(extents);
  if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
  return rect;
}

AtspiRole RoleOf(AtspiAccessible* node) {
  return atspi_accessible_get_role(node, nullptr);
}

template <typename Wanted>
Ref<AtspiAccessible> FindBelow(AtspiAccessible* node, const Wanted& wanted, int depth) {
  if (node == nullptr || depth > 12) return nullptr;
  if (wanted(node)) return Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(node)));
  const int children = atspi_accessible_get_child_count(node, nullptr);
  for (int index = 0; index < children; ++index) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, index, nullptr));
    if (auto found = FindBelow(child.get(), wanted, depth + 1)) return found;
  }
  return nullptr;
}

// The first node of the process `pid` that is wanted, read fresh from the application (no
// cache: the window changes while the runner looks).
template <typename Wanted>
Ref<AtspiAccessible> FindIn(pid_t pid, const Wanted& wanted) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  const int applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int index = 0; index < applications; ++index) {
    Ref<AtspiAccessible> application(
        atspi_accessible_get_child_at_index(desktop.get(), index, nullptr));
    if (!application || pid_t(atspi_accessible_get_process_id(application.get(), nullptr)) != pid) {
      continue;
    }
    atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
    if (auto found = FindBelow(application.get(), wanted, 0)) return found;
  }
  return nullptr;
}

// The control of the process `pid` with this role and name.
Ref<AtspiAccessible> Find(pid_t pid, AtspiRole role, const std::string& name) {
  return FindIn(
      pid, [&](AtspiAccessible* node) { return RoleOf(node) == role && NameOf(node) == name; });
}

// The title of the window that holds `node`, as AT-SPI reads it.
std::string WindowTitleOf(AtspiAccessible* node) {
  Ref<AtspiAccessible> at(ATSPI_ACCESSIBLE(g_object_ref(node)));
  for (int depth = 0; at && depth < 16; ++depth) {
    if (RoleOf(at.get()) == ATSPI_ROLE_FRAME || RoleOf(at.get()) == ATSPI_ROLE_WINDOW) {
      return NameOf(at.get());
    }
    at.reset(atspi_accessible_get_parent(at.get(), nullptr));
  }
  return {};
}

struct SliderReading {
  double value = 0, minimum = 0, maximum = 0;
};

std::optional<SliderReading> ReadSlider(AtspiAccessible* slider) {
  Ref<AtspiValue> value(atspi_accessible_get_value_iface(slider));
  if (!value) return std::nullopt;
  GError* error = nullptr;
  SliderReading reading{atspi_value_get_current_value(value.get(), &error),
                        atspi_value_get_minimum_value(value.get(), nullptr),
                        atspi_value_get_maximum_value(value.get(), nullptr)};
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (reading.maximum <= reading.minimum) return std::nullopt;
  return reading;
}

std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::optional<LogLine> ParseLogLine(const std::string& line) {
  // "2026-12-12 20:23:38.123 " is 24 characters; the process's name follows up to '['.
  const auto open = line.find('[');
  if (line.size() < 24 || line[4] != '-' || line[10] != ' ' || open == std::string::npos ||
      open <= 24) {
    return std::nullopt;
  }
  const auto close = line.find("] ", open);
  if (close == std::string::npos) return std::nullopt;
  return LogLine{line.substr(24, open - 24), line.substr(close + 2)};
}

PaneWindow::PaneWindow(tandrel::xuser::VirtualUser& user, std::unique_ptr<ChildProcess> host)
    : user_(user), host_(std::move(host)) {}

PaneWindow::~PaneWindow() {
  releaseSlider();
  if (host_->started()) host_->terminate();
}

std::unique_ptr<PaneWindow> PaneWindow::open(tandrel::xuser::VirtualUser& user,
                                             std::string* error) {
  atspi_init();
  // English whatever the machine's language, and Qt's accessibility bridge on even while the
  // desktop's assistive access is off (the pane must be readable in that state too). The
  // window's standard error joins its output, and the daemon it launches inherits both.
  auto host = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", TANDREL_PREFERENCES_HOST,
                               TANDREL_PANE_BUNDLE},
      std::vector<std::string>{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "LANG=C.UTF-8", "LANGUAGE",
                               "LC_ALL", "LC_MESSAGES"});
  if (!host->started()) {
    *error = "tandrel-preferences did not start";
    return nullptr;
  }
  std::unique_ptr<PaneWindow> window(new PaneWindow(user, std::move(host)));
  const auto deadline = std::chrono::steady_clock::now() + kShowingLimit;
  while (!Find(window->host_->pid(), ATSPI_ROLE_RADIO_BUTTON, "On")) {
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "the pane's controls never showed through AT-SPI";
      return nullptr;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (!window->moveOutOfTheWay(error)) return nullptr;
  return window;
}

// The X window of the process `pid` whose title is `title`, as the window manager may have
// lengthened it ("Tandrel — Preferences"). An alert of the same process in front of it has a
// title of its own, which may begin with the same words but is longer.
std::optional<std::string> VisibleWindowTitled(pid_t pid, const std::string& title) {
  ChildProcess search(
      {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)});
  std::optional<std::string> best;
  std::size_t bestLength = 0;
  for (auto id = search.readLine(std::chrono::milliseconds(kShowingLimit)); id;
       id = search.readLine(1s)) {
    ChildProcess name({"xdotool", "getwindowname", *id});
    const std::string shown = name.readLine(5s).value_or("");
    if (shown.starts_with(title) && (!best || shown.size() < bestLength)) {
      best = *id;
      bestLength = shown.size();
    }
  }
  return best;
}

bool PaneWindow::moveOutOfTheWay(std::string* error) {
  auto on = Find(host_->pid(), ATSPI_ROLE_RADIO_BUTTON, "On");
  const auto window_id =
      on ? VisibleWindowTitled(host_->pid(), WindowTitleOf(on.get())) : std::nullopt;
  if (!window_id) {
    *error = "the preferences window never became visible";
    return false;
  }
  ChildProcess move({"xdotool", "windowmove", "--sync", *window_id, std::to_string(kWindowX),
                     std::to_string(kWindowY)});
  move.wait();
  // The controls say where they are only once the window has heard of its new place.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto on = Find(host_->pid(), ATSPI_ROLE_RADIO_BUTTON, "On");
    auto extents = on ? ExtentsOf(on.get()) : std::nullopt;
    if (extents && extents->x >= kWindowX && extents->y >= kWindowY) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "the preferences window did not move out of the scenario's way";
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
}

bool PaneWindow::clickSwitch(bool on, std::string* error) {
  const std::string name = on ? "On" : "Off";
  auto cell = Find(host_->pid(), ATSPI_ROLE_RADIO_BUTTON, name);
  auto extents = cell ? ExtentsOf(cell.get()) : std::nullopt;
  if (!extents) {
    *error = "no switch cell named '" + name + "'";
    return false;
  }
  // On the circle and its label's start, as a user aims.
  user_.move(extents->x + extents->width / 5, extents->y + extents->height / 2);
  user_.press(1);
  user_.sync();
  user_.release(1);
  user_.sync();
  return true;
}

std::optional<double> PaneWindow::dragSlider(double seconds, std::string* error) {
  auto slider = Find(host_->pid(), ATSPI_ROLE_SLIDER, "Hold for");
  auto extents = slider ? ExtentsOf(slider.get()) : std::nullopt;
  auto reading = slider ? ReadSlider(slider.get()) : std::nullopt;
  if (!extents || !reading) {
    *error = "no delay slider named 'Hold for'";
    return std::nullopt;
  }
  const double span = reading->maximum - reading->minimum;
  const double pixelsPerSecond = double(extents->width - kHandleLength) / span;
  if (!holdingSlider_) {
    const double along = (reading->value - reading->minimum) * pixelsPerSecond;
    pointerX_ = extents->x + kHandleLength / 2 + int(std::lround(along));
    pointerY_ = extents->y + extents->height / 2;
    user_.move(pointerX_, pointerY_);
    user_.press(1);
    user_.sync();
    holdingSlider_ = true;
  }
  // Closer and closer, a pixel at a time at the end; a place tried twice means the value lies
  // between two pixels.
  std::set<int> tried;
  double shown = reading->value;
  for (int round = 0; round < kDragRounds; ++round) {
    if (std::fabs(shown - seconds) < kValueTolerance) return shown;
    long step = std::lround((seconds - shown) * pixelsPerSecond);
    if (step == 0) step = seconds > shown ? 1 : -1;
    if (!tried.insert(pointerX_ + int(step)).second) break;
    pointerX_ += int(step);
    user_.move(pointerX_, pointerY_);
    user_.sync();
    const double before = shown;
    const auto settled = std::chrono::steady_clock::now() + kValueSettles;
    while (std::chrono::steady_clock::now() < settled) {
      std::this_thread::sleep_for(10ms);
      if (auto now = ReadSlider(slider.get()); now && now->value != before) {
        shown = now->value;
        break;
      }
    }
  }
  if (std::fabs(shown - seconds) < kValueTolerance) return shown;
  *error = "the slider shows " + Seconds(shown) + ", not " + Seconds(seconds);
  return std::nullopt;
}

void PaneWindow::releaseSlider() {
  if (!holdingSlider_) return;
  user_.release(1);
  user_.sync();
  holdingSlider_ = false;
}

std::string PaneWindow::state() {
  const pid_t pid = host_->pid();
  std::string text = "switch: ";
  auto on = Find(pid, ATSPI_ROLE_RADIO_BUTTON, "On");
  auto off = Find(pid, ATSPI_ROLE_RADIO_BUTTON, "Off");
  if (!on || !off) {
    text += "not shown";
  } else {
    text += HasState(on.get(), ATSPI_STATE_CHECKED)    ? "on"
            : HasState(off.get(), ATSPI_STATE_CHECKED) ? "off"
                                                       : "neither";
    text += HasState(on.get(), ATSPI_STATE_ENABLED) ? ", enabled" : ", locked";
  }
  text += "\ndelay slider: ";
  auto slider = Find(pid, ATSPI_ROLE_SLIDER, "Hold for");
  auto reading = slider ? ReadSlider(slider.get()) : std::nullopt;
  text += reading ? Seconds(reading->value) + " s" : "not shown";
  auto warning = Find(pid, ATSPI_ROLE_PUSH_BUTTON, "Accessibility Settings…");
  text += "\nassistive access warning: ";
  text += warning && HasState(warning.get(), ATSPI_STATE_SHOWING) ? "shown" : "hidden";
  return text;
}

std::optional<std::string> PaneWindow::dismissAlert() {
  const pid_t pid = host_->pid();
  auto isAlert = [](AtspiAccessible* node) {
    return RoleOf(node) == ATSPI_ROLE_ALERT || RoleOf(node) == ATSPI_ROLE_DIALOG;
  };
  auto alert = FindIn(pid, isAlert);
  if (!alert) return std::nullopt;
  auto button = FindBelow(
      alert.get(), [](AtspiAccessible* node) { return RoleOf(node) == ATSPI_ROLE_PUSH_BUTTON; }, 0);
  auto extents = button ? ExtentsOf(button.get()) : std::nullopt;
  if (!extents) return std::nullopt;
  const std::string title = NameOf(alert.get());
  user_.move(extents->x + extents->width / 2, extents->y + extents->height / 2);
  user_.press(1);
  user_.sync();
  user_.release(1);
  user_.sync();
  // Gone once the window has taken the click; if not, the caller looks and clicks again.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!FindIn(pid, isAlert)) return title;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::optional<std::string> PaneWindow::readLine(std::chrono::milliseconds limit) {
  return host_->readLine(limit);
}

}  // namespace replay::desktop
