#include "tandrel/desktop/menu_opening.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::desktop {
namespace {

struct ToolkitCase {
  const char* name;
  const char* version;
  bool ignores;
};

TEST(MenuOpening, OnlyGtk4AndLaterIgnoreTheSecondaryPressWhileThePrimaryIsHeld) {
  const ToolkitCase cases[] = {
      {"GTK", "4.8.3", true},    {"gtk", "4.12.0", true},   {"GTK", "5.0", true},
      {"GTK", "3.24.37", false}, {"GTK", "2.24.33", false}, {"GTK", "", false},
      {"GTK", "x4", false},      {"Qt", "6.4.2", false},    {"GTKX", "4.8", false},
      {"", "4.8", false},        {"GAIL", "4", false},
  };
  for (const ToolkitCase& c : cases) {
    EXPECT_EQ(ignoresSecondaryPressWhileHeld(c.name, c.version), c.ignores)
        << c.name << " " << c.version;
  }
}

struct PathCase {
  const char* what;
  std::vector<ElementFocus> fromElementUp;
  bool menuKey;
};

TEST(MenuOpening, TheMenuKeyOnlyWhereThePressLeftTheFocus) {
  const ElementFocus text{false, false, true};
  const ElementFocus plain{};
  const ElementFocus focusableOnly{true, false, false};
  const ElementFocus focused{true, true, false};
  const PathCase cases[] = {
      // Nautilus: the press focuses the file's cell in a grid or list view.
      {"picture inside a focused cell", {plain, plain, focused}, true},
      {"a focused element itself", {focused}, true},
      {"text inside a focused row", {text, plain, focused}, true},
      // A GTK 4 list box row takes the focus on the release: the key would go elsewhere.
      {"label in a sidebar row not focused", {text, plain, plain, focusableOnly}, false},
      {"row not focused", {focusableOnly}, false},
      // The first element that takes the focus decides, not a focused one further up.
      {"unfocused row in a focused list", {focusableOnly, focused}, false},
      // An overlay over a view, or the view's background: nothing there takes the focus.
      {"overlay up to the window", {plain, plain, plain, plain}, true},
      {"text in a window with nothing focusable", {text, plain, plain}, false},
      {"no path at all", {}, false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(menuKeyReachesElement(c.fromElementUp), c.menuKey) << c.what;
  }
}

}  // namespace
}  // namespace tandrel::desktop
