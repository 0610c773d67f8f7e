// tandrel-preferences: the preferences window. Opens the preference pane bundle named on the
// command line, or the installed Tandrel pane.
#include "pane_host.h"

#include "tandrel/desktop/process_memory.h"

#include <tandrel/desktop/qt_desktop.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr const char* kPaneName = "Tandrel_Preference_Pane.prefPane";

// The installed pane lies beside the host: <prefix>/lib/tandrel/PreferencePanes (it holds code:
// a plug-in and the daemon), or <prefix>/share/tandrel/PreferencePanes where earlier versions put
// it; in a build tree it is next to the host's folder.
std::string DefaultPanePath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder.parent_path() / "lib" / "tandrel" / "PreferencePanes" / kPaneName,
        folder.parent_path() / "share" / "tandrel" / "PreferencePanes" / kPaneName,
        folder.parent_path() / kPaneName}) {
    if (std::filesystem::exists(candidate / "Contents" / "Info.plist", error)) {
      return candidate.string();
    }
  }
  return (folder.parent_path() / "lib" / "tandrel" / "PreferencePanes" / kPaneName).string();
}

// The window's close button leaves the pane before the window goes.
class CloseWatcher : public QObject {
 public:
  explicit CloseWatcher(PaneHost& host) : host_(host) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) host_.leave();
    return false;
  }

 private:
  PaneHost& host_;
};

// The window's only steady painting is the preview's small steps. Through shared memory every
// step's flush waits for the X server to say it is done with the pixels: a round trip and one
// more wake-up. Sent over the connection, a step's few hundred bytes cost neither. Qt reads the
// switch as it connects; it is taken out again at once, as Qt does with the startup id, so that
// the programs the window starts (the daemon, a browser) do not inherit it. A user's own setting
// stands.
class ImagesOverTheConnection {
 public:
  ImagesOverTheConnection() : chosen_(qEnvironmentVariableIsSet(kSwitch)) {
    if (!chosen_) qputenv(kSwitch, "1");
  }
  ~ImagesOverTheConnection() {
    if (!chosen_) qunsetenv(kSwitch);
  }
  ImagesOverTheConnection(const ImagesOverTheConnection&) = delete;
  ImagesOverTheConnection& operator=(const ImagesOverTheConnection&) = delete;

 private:
  static constexpr const char* kSwitch = "QT_XCB_NO_MITSHM";
  bool chosen_;
};

// Set by SIGTERM or SIGINT. A signal that comes while a modal alert runs its own loop (the
// takeover alert of the first showing) ends that loop only; the flag keeps the main loop from
// starting afterwards.
bool gTerminating = false;

gboolean OnSignal(gpointer) {
  gTerminating = true;
  // Ends every running loop, an alert's as well as the main one; the pane is left after it.
  QCoreApplication::exit(0);
  return G_SOURCE_CONTINUE;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "tandrel-preferences: %s\n", reason.c_str());
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Preferences"),
                  QStringLiteral("The preference pane could not be opened."), QMessageBox::Ok);
  box.setObjectName("paneLoadError");
  box.setInformativeText(QString::fromStdString(reason));
  box.exec();
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  tandrel::desktop::KeepProcessMemorySmall();
  auto connecting = std::make_optional<ImagesOverTheConnection>();
  QApplication application(argc, argv);
  connecting.reset();
  QApplication::setApplicationName(QStringLiteral("tandrel-preferences"));
  QApplication::setApplicationDisplayName(QStringLiteral("Preferences"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tandrel-preferences"));
  guint term = g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  guint interrupt = g_unix_signal_add(SIGINT, OnSignal, nullptr);

  QStringList arguments = QApplication::arguments();
  if (arguments.contains(QStringLiteral("--help")) || arguments.size() > 2) {
    std::fprintf(stderr, "usage: tandrel-preferences [PANE.prefPane]\n");
    return arguments.contains(QStringLiteral("--help")) ? 0 : 2;
  }

  int status = 0;
  {
    if (auto installed = tandrel::desktop::Install(application); !installed) {
      status = Fail(installed.error().message);
    } else {
      std::string path = arguments.size() == 2 ? arguments[1].toStdString() : DefaultPanePath();
      PaneHost host;
      if (auto loaded = host.load(path); !loaded) {
        status = Fail(loaded.error().message);
      } else {
        CloseWatcher watcher(host);
        host.windowWidget()->installEventFilter(&watcher);
        host.show();
        if (!gTerminating) status = application.exec();
        host.leave();
      }
    }
  }
  g_source_remove(term);
  g_source_remove(interrupt);
  return status;
}
