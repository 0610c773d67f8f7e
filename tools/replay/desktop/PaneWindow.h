// The real preferences window with the Tandrel pane in it, driven as a user drives it: its
// controls are found through AT-SPI by their accessible names and clicked or dragged with the
// emulated user's mouse. What it shows is read back through AT-SPI.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace tandrel::xuser {
class VirtualUser;
}

namespace replay::desktop {

class PaneWindow {
 public:
  // Starts tandrel-preferences with the built pane and waits for its controls; the window is
  // moved to the lower right of the screen, out of the way of the scenario's elements.
  static std::unique_ptr<PaneWindow> open(tandrel::xuser::VirtualUser& user, std::string* error);
  ~PaneWindow();
  PaneWindow(const PaneWindow&) = delete;
  PaneWindow& operator=(const PaneWindow&) = delete;

  // Clicks the switch's "On" or "Off" cell.
  bool clickSwitch(bool on, std::string* error);
  // Takes the delay slider's handle (unless it is held already) and drags it, watching the
  // value as a user watches the label, until the slider shows `seconds`. What it shows then.
  std::optional<double> dragSlider(double seconds, std::string* error);
  // Lets go of the slider's handle, if it is held.
  void releaseSlider();
  // What the pane shows, one line per control.
  std::string state();
  // Clicks the button of the window's alert; its title, or nothing while no alert is up.
  std::optional<std::string> dismissAlert();
  // The next line the window wrote, with the daemon it launched (which inherits its output).
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

 private:
  PaneWindow(tandrel::xuser::VirtualUser& user, std::unique_ptr<tandrel::testing::ChildProcess>);
  bool moveOutOfTheWay(std::string* error);

  tandrel::xuser::VirtualUser& user_;
  std::unique_ptr<tandrel::testing::ChildProcess> host_;
  bool holdingSlider_ = false;
  int pointerX_ = 0, pointerY_ = 0;
};

// A line that the window or the daemon it launched wrote to its log ("2026-12-12 20:23:38.123
// Tandrel[42] message"): the writer and the message. Nothing for any other line (a library's
// warning).
struct LogLine {
  std::string process;
  std::string message;
};
std::optional<LogLine> ParseLogLine(const std::string& line);

}  // namespace replay::desktop
