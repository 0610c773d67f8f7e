// One running instance of a program per X display, however the display is spelled (":1",
// ":1.0", "unix:1") and wherever the runtime folder is: the instance owns a selection on the X
// server itself, as window and composite managers do, for as long as its connection lives.
#pragma once

#include <string>

#include "tandrel/desktop/x_display.h"

namespace tandrel::desktop {

class InstanceSelection {
 public:
  enum class Outcome { owned, taken, no_display };

  // Opens a connection of its own to $DISPLAY and claims the selection named after
  // `identifier`, unless another client owns it already.
  explicit InstanceSelection(const std::string& identifier);

  Outcome outcome() const { return outcome_; }

  // The selection's name for `identifier`.
  static std::string SelectionName(const std::string& identifier);

 private:
  XcbConnectionPtr connection_;
  Outcome outcome_ = Outcome::no_display;
};

}  // namespace tandrel::desktop
