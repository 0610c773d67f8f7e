// The desktop's shell: addresses and files open with their default applications through GIO,
// or xdg-open where GIO finds none; the Universal Access pane stands for the running desktop's
// accessibility settings. GIO is loaded at the first address opened: a window that opens none
// does not map it and the libraries it links (about 1 MB resident).
#include <tandrel/desktop/spawn.h>

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSLog.h>

#include <QApplication>
#include <QMessageBox>

#include <gio/gio.h>
#include <glib.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// The file name that, after trailing slashes are dropped, opens the desktop's accessibility
// settings instead of a file.
constexpr const char* kUniversalAccessPane = "UniversalAccessPref.prefPane";

struct SettingsProgram {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it, lower case
  // The first element is the program looked up in PATH; the rest are its arguments.
  std::vector<std::string> command;
};

// The accessibility settings of each desktop, the first program found wins.
const std::vector<SettingsProgram>& AccessibilitySettings() {
  // The table is built once. Desktops with two candidates, such as kde, are tried in table order.
  static const std::vector<SettingsProgram> programs = {
      {"gnome", {"gnome-control-center", "universal-access"}},
      {"unity", {"gnome-control-center", "universal-access"}},
      {"budgie", {"gnome-control-center", "universal-access"}},
      {"kde", {"systemsettings", "kcm_access"}},
      {"kde", {"systemsettings5", "kcm_access"}},
      {"cinnamon", {"cinnamon-settings", "universal-access"}},
      {"mate", {"mate-at-properties"}},
      {"xfce", {"xfce4-accessibility-settings"}},
  };
  return programs;
}

// The value is split at each colon and lower-cased, so "ubuntu:GNOME" gives ubuntu and gnome. When
// the variable is unset, the list is empty.
std::vector<std::string> CurrentDesktops() {
  std::vector<std::string> names;
  const char* value = g_getenv("XDG_CURRENT_DESKTOP");
  std::istringstream list(value ? value : "");
  std::string name;
  while (std::getline(list, name, ':')) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    names.push_back(name);
  }
  return names;
}

// Returns true only for a positive pid.
bool Start(const std::vector<std::string>& command) {
  pid_t pid = tandrel::desktop::SpawnDetached(command, true);
  tandrel::desktop::ReapLater(pid);
  return pid > 0;
}

bool OpenAccessibilitySettings() {
  // Desktops form the outer loop, so the earliest listed desktop that has an installed program
  // wins. For ubuntu:gnome, ubuntu matches no row and gnome starts gnome-control-center.
  for (const std::string& desktop : CurrentDesktops()) {
    for (const SettingsProgram& program : AccessibilitySettings()) {
      if (desktop == program.desktop && tandrel::desktop::ProgramInPath(program.command[0])) {
        return Start(program.command);
      }
    }
  }
  const char* advice =
      "Tandrel needs assistive technologies (accessibility) to be turned on, and the "
      "accessibility settings of this desktop could not be opened from here.\n\n"
      "Turn on assistive technologies in your desktop's accessibility settings, or run\n"
      "    gsettings set org.gnome.desktop.interface toolkit-accessibility true\n"
      "and log out and in again.";
  // The advice always goes to the log, even where no window can be shown.
  NSLog("%s", advice);
  if (QApplication::instance() != nullptr) {
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Turn on assistive technologies"),
                        QString::fromUtf8(advice), QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName("accessibilitySettingsAdvice");
    // The box deletes itself when closed, so nothing else owns it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the caller gets false without waiting for Ok.
    box->open();
  }
  return false;
}

using LaunchDefaultForUri = decltype(&g_app_info_launch_default_for_uri);

// GIO's launcher, loaded once and kept for the process; null when GIO cannot be loaded, with
// dlerror's reason.
struct Launcher {
  LaunchDefaultForUri launch = nullptr;
  std::string failure;
};

// As a function-local static, dlopen runs at most once per process, and the handle is kept open.
const Launcher& GioLauncher() {
  static const Launcher launcher = [] {
    void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* launch = gio ? dlsym(gio, "g_app_info_launch_default_for_uri") : nullptr;
    if (launch == nullptr) {
      const char* why = dlerror();
      return Launcher{nullptr, why ? why : "no g_app_info_launch_default_for_uri"};
    }
    return Launcher{reinterpret_cast<LaunchDefaultForUri>(launch), {}};
  }();
  return launcher;
}

bool OpenURI(const std::string& uri) {
  const Launcher& gio = GioLauncher();
  GError* error = nullptr;
  if (gio.launch && gio.launch(uri.c_str(), nullptr, &error)) return true;
  // The reason is copied before g_clear_error frees the GError. It is dlerror's text when GIO is
  // missing, GIO's message when the launch failed, and otherwise "no handler".
  std::string reason = !gio.launch ? gio.failure : error ? error->message : "no handler";
  g_clear_error(&error);
  // xdg-open is tried whatever GIO's reason was, and the reason is logged only when xdg-open is
  // not in PATH either.
  if (tandrel::desktop::ProgramInPath("xdg-open")) return Start({"xdg-open", uri});
  NSLog("Cannot open %s: %s", uri.c_str(), reason.c_str());
  return false;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LinuxWorkspace : public NSWorkspace {
 public:
  bool openURL(const NSURL& url) override {
    if (url.isFileURL()) return openFile(url.path());
    return OpenURI(url.absoluteString());
  }

  bool openFile(const NSString& path) override {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // The slash makes the match the whole last path component: "/x/UniversalAccessPref.prefPane/"
    // matches, but "/x/OldUniversalAccessPref.prefPane" does not.
    if (EndsWith(trimmed, std::string("/") + kUniversalAccessPane)) {
      return OpenAccessibilitySettings();
    }
    if (EndsWith(trimmed, ".prefPane") && tandrel::desktop::ProgramInPath("tandrel-preferences")) {
      return Start({"tandrel-preferences", trimmed});
    }
    // g_filename_to_uri takes only absolute paths, so a relative path gives false here.
    gchar* uri = g_filename_to_uri(trimmed.c_str(), nullptr, nullptr);
    if (uri == nullptr) return false;
    bool opened = OpenURI(uri);
    g_free(uri);
    return opened;
  }
};

}  // namespace

// One workspace serves the whole process and is made at the first call.
NSWorkspace* NSWorkspace::sharedWorkspace() {
  static LinuxWorkspace workspace;
  return &workspace;
}
