// The Qt Designer layout format (.ui) read into plain values, without making any widget: what
// the layout holds, checked for shape before anything is built from it. Needs Qt Core only.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qt_desktop::ui {

struct Font {
  std::optional<int> pointSize;
  std::optional<bool> bold;
  std::optional<bool> italic;
};

struct Property {
  QString kind;  // the value's element: rect, string, number, bool, pixmap, font, set, ...
  QString text;
  QRect rect;
  Font font;
  bool dynamic = false;  // stdset="0": not a Qt property but the layout's own
};

struct Node {
  QString className;
  QString name;
  std::map<QString, Property> properties;
  std::vector<std::unique_ptr<Node>> children;

  const Property* property(const char* key) const;
  QString text(const char* key, const QString& otherwise = {}) const;
  double number(const char* key, double otherwise) const;
  bool flag(const char* key, bool otherwise) const;
};

struct Connection {
  QString sender;
  QString receiver;
  QString slot;
};

struct Layout {
  std::unique_ptr<Node> root;
  std::vector<Connection> connections;
};

// Widgets nest at most this deep: a pane is a handful of levels, and every level costs the
// reader, the builder and the teardown a stack frame.
inline constexpr int kDeepestNesting = 64;

// Reads a whole layout. Nothing, and "LINE: reason" in `error`, when the text is not well-formed
// XML, holds no top widget or nests widgets deeper than kDeepestNesting.
std::optional<Layout> ReadLayout(const QByteArray& text, std::string* error);

}  // namespace qt_desktop::ui
