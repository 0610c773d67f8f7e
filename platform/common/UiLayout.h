// The Qt Designer layout format (.ui) read into plain values, without making anything from it:
// what the layout holds, checked for shape before any view or widget is built. No toolkit: both
// desktops read the pane's layout through this, the simulated one as the real one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ui {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Font {
  std::optional<int> pointSize;
  std::optional<bool> bold;
  std::optional<bool> italic;
};

struct Property {
  std::string kind;  // the value's element: rect, string, number, bool, pixmap, font, set, ...
  std::string text;  // UTF-8, entities resolved
  Rect rect;
  Font font;
  bool dynamic = false;  // stdset="0": not a Qt property but the layout's own
};

struct Node {
  std::string className;
  std::string name;
  std::map<std::string, Property, std::less<>> properties;
  std::vector<std::unique_ptr<Node>> children;

  const Property* property(std::string_view key) const;
  std::string text(std::string_view key, const std::string& otherwise = {}) const;
  // The property as a number; `otherwise` when it is missing or not a number as a whole.
  double number(std::string_view key, double otherwise) const;
  // True for the text "true"; `otherwise` when the property is missing.
  bool flag(std::string_view key, bool otherwise) const;
  // The "geometry" rectangle, or 100 by 30 at the origin when the layout gives none.
  Rect geometry() const;
};

struct Connection {
  std::string sender;
  std::string receiver;
  std::string slot;
};

struct Layout {
  std::unique_ptr<Node> root;
  std::vector<Connection> connections;
};

// Widgets nest at most this deep: a pane is a handful of levels, and every level costs the
// builders and the teardown a stack frame.
inline constexpr int kDeepestNesting = 64;

// Reads a whole layout. Nothing, and "LINE: reason" in `error`, when the text is not well-formed
// XML, declares a document type (entities are not this format's), holds no top widget or nests
// widgets deeper than kDeepestNesting.
std::optional<Layout> ReadLayout(std::string_view text, std::string* error);

// The name of the action a connection's slot names: "switchOnClicked()" and "switchOnClicked:"
// both name "switchOnClicked".
std::string ActionName(std::string_view slot);

}  // namespace tandrel::ui
