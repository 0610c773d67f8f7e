/*
 * Reads a ui XML document into a Layout. ReadLayout looks for a ui root and takes the first widget
 * under it and any connections block. ReadWidget builds the Node tree recursively, gives each
 * property element to ReadValue, and stops at kDeepestNesting by raising a reader error. Every
 * failure is left as the reader's error, so ReadLayout checks only hasError once at the end. The
 * Node accessors then look up properties by name and fall back to a caller's default.
 */
#include <tandrel/appkit/ui_reader.h>

#include <QXmlStreamReader>

namespace qt_desktop::ui {
namespace {

// Only the exact text "true" counts: "True" and "1" are false.
bool IsTrue(const QString& text) {
  return text == QLatin1String("true");
}

// When a property holds several value elements, each one overwrites kind, so the last one decides
// the kind.
Property ReadValue(QXmlStreamReader& xml) {
  Property value;
  while (xml.readNextStartElement()) {
    value.kind = xml.name().toString();
    if (value.kind == QLatin1String("rect")) {
      // Parts that are missing or not numeric stay 0: <rect><x>10</x><width>300</width></rect>
      // gives QRect(10, 0, 300, 0).
      int numbers[4] = {0, 0, 0, 0};
      while (xml.readNextStartElement()) {
        QStringView part = xml.name();
        int number = xml.readElementText(QXmlStreamReader::SkipChildElements).toInt();
        if (part == QLatin1String("x")) numbers[0] = number;
        if (part == QLatin1String("y")) numbers[1] = number;
        if (part == QLatin1String("width")) numbers[2] = number;
        if (part == QLatin1String("height")) numbers[3] = number;
      }
      value.rect = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    } else if (value.kind == QLatin1String("font")) {
      while (xml.readNextStartElement()) {
        QStringView part = xml.name();
        QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (part == QLatin1String("pointsize")) value.font.pointSize = text.toInt();
        if (part == QLatin1String("bold")) value.font.bold = IsTrue(text);
        if (part == QLatin1String("italic")) value.font.italic = IsTrue(text);
      }
    } else {
      // IncludeChildElements joins the text of any nested elements, so <string>Hello</string>
      // gives "Hello".
      value.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
  }
  return value;
}

// Null once the reader has an error: too deep a nesting is one.
std::unique_ptr<Node> ReadWidget(QXmlStreamReader& xml, int depth) {
  // ReadLayout starts at depth 1, so a widget kDeepestNesting levels down is still read and the
  // next level fails.
  if (depth > kDeepestNesting) {
    xml.raiseError(QStringLiteral("widgets nest deeper than %1 levels").arg(kDeepestNesting));
    return nullptr;
  }
  auto node = std::make_unique<Node>();
  node->className = xml.attributes().value(QLatin1String("class")).toString();
  node->name = xml.attributes().value(QLatin1String("name")).toString();
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("property")) {
      QString key = xml.attributes().value(QLatin1String("name")).toString();
      // stdset="0" marks the property as dynamic; a missing attribute or any other value does not.
      bool dynamic = xml.attributes().value(QLatin1String("stdset")) == QLatin1String("0");
      Property value = ReadValue(xml);
      value.dynamic = dynamic;
      // A repeated property name replaces the earlier value.
      node->properties[key] = value;
    } else if (xml.name() == QLatin1String("widget")) {
      std::unique_ptr<Node> child = ReadWidget(xml, depth + 1);
      // A failed child fails every ancestor, so the whole tree comes back null.
      if (!child) return nullptr;
      node->children.push_back(std::move(child));
    } else {
      xml.skipCurrentElement();
    }
  }
  // The std::move is needed because the conditional otherwise tries to copy the non-copyable
  // unique_ptr; malformed XML met inside the loop also ends here as null.
  return xml.hasError() ? nullptr : std::move(node);
}

std::vector<Connection> ReadConnections(QXmlStreamReader& xml) {
  std::vector<Connection> connections;
  while (xml.readNextStartElement()) {
    // Children other than connection are skipped whole, together with their nested elements.
    if (xml.name() != QLatin1String("connection")) {
      xml.skipCurrentElement();
      continue;
    }
    Connection connection;
    while (xml.readNextStartElement()) {
      QStringView part = xml.name();
      QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      // Parts other than sender, receiver and slot are read and dropped. A missing part keeps the
      // Connection's default.
      if (part == QLatin1String("sender")) connection.sender = text;
      if (part == QLatin1String("receiver")) connection.receiver = text;
      if (part == QLatin1String("slot")) connection.slot = text;
    }
    connections.push_back(connection);
  }
  return connections;
}

}  // namespace

const Property* Node::property(const char* key) const {
  auto found = properties.find(QString::fromLatin1(key));
  return found == properties.end() ? nullptr : &found->second;
}

QString Node::text(const char* key, const QString& otherwise) const {
  const Property* p = property(key);
  return p ? p->text : otherwise;
}

double Node::number(const char* key, double otherwise) const {
  const Property* p = property(key);
  bool ok = false;
  double value = p ? p->text.toDouble(&ok) : 0.0;
  return ok ? value : otherwise;
}

bool Node::flag(const char* key, bool otherwise) const {
  const Property* p = property(key);
  // A property that is present but not "true" gives false, not `otherwise`.
  return p ? IsTrue(p->text) : otherwise;
}

std::optional<Layout> ReadLayout(const QByteArray& text, std::string* error) {
  QXmlStreamReader xml(text);
  Layout layout;
  if (xml.readNextStartElement() && xml.name() == QLatin1String("ui")) {
    while (xml.readNextStartElement()) {
      // Only the first widget is read. Later widget elements are skipped, and a later connections
      // block replaces an earlier one.
      if (xml.name() == QLatin1String("widget") && !layout.root) {
        layout.root = ReadWidget(xml, 1);
      } else if (xml.name() == QLatin1String("connections")) {
        layout.connections = ReadConnections(xml);
      } else {
        xml.skipCurrentElement();
      }
    }
  }
  // This catches malformed XML and also the nesting error that ReadWidget raised.
  if (xml.hasError()) {
    if (error) *error = std::to_string(xml.lineNumber()) + ": " + xml.errorString().toStdString();
    return std::nullopt;
  }
  // A root element other than ui raises no reader error, so it is reported here as holding no
  // widget.
  if (!layout.root) {
    if (error) *error = std::to_string(xml.lineNumber()) + ": the layout holds no widget";
    return std::nullopt;
  }
  return layout;
}

}  // namespace qt_desktop::ui
