// The .ui reader over libexpat: the parser keeps its own stack, and this reader keeps one frame
// per open element, so that no input makes either recurse. Only the tree of widgets is held in
// nested nodes, and that nesting is bounded.
#include "UiLayout.h"

#include <expat.h>

#include <charconv>
#include <cstring>

namespace tandrel::ui {
namespace {

bool IsTrue(std::string_view text) {
  // Only this exact lowercase text counts: "True" and " true" are false.
  return text == "true";
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A whole number, or 0 when the text is not one.
int WholeNumber(std::string_view text) {
  text = Trimmed(text);
  // Whitespace is trimmed first and a leading '+' is dropped, because from_chars does not accept
  // one: " +7 " gives 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text with trailing characters, such as "12px", or a number outside int range gives 0.
  return problem == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::optional<double> RealNumber(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unlike WholeNumber, a failure yields no value, so callers can tell "0" from text that is not a
  // number.
  if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

const char* Attribute(const XML_Char** attributes, const char* name) {
  // Expat passes the attributes as one null-terminated array of pairs, with names at even indexes;
  // a missing one reads as "".
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  }
  return "";
}

// What an open element is to the reader.
enum class Role {
  kDocument,     // the root element <ui>
  kWidget,       // a widget: node is its node
  kProperty,     // a property of a widget: value is being read
  kValue,        // the value element of a property (string, rect, font, ...)
  kPart,         // a part of a rect, a font or a connection
  kConnections,  // <connections>
  kConnection,   // one <connection>
  kIgnored,      // anything else, with all it holds
};

// One entry of the reader's stack per open element; each start copies the outer frame's node and
// depth, and its sink when the outer frame passes text down.
struct Frame {
  Role role = Role::kIgnored;
  std::string name;             // the element's name
  Node* node = nullptr;         // the innermost widget
  int widgetDepth = 0;          // widgets open, this one included
  std::string* sink = nullptr;  // where text inside this element goes
  bool textOfChildren = false;  // whether text in elements inside it goes there too
};

// Turns expat's start, end and text callbacks into a Layout. start picks an element's role from
// its name and the enclosing frame's role; end stores finished properties and value parts. The
// first failure stops the parser, and after that every callback does nothing.
class Reader {
 public:
  explicit Reader(XML_Parser parser) : parser_(parser) {}

  void start(const XML_Char* element, const XML_Char** attributes) {
    if (!error_.empty()) return;
    std::string name = element;
    Frame frame;
    frame.name = name;
    if (!stack_.empty()) {
      const Frame& outer = stack_.back();
      frame.node = outer.node;
      frame.widgetDepth = outer.widgetDepth;
      // Text is inherited only from a frame that gathers all nested text, such as a string value
      // or a connection field.
      if (outer.textOfChildren) {
        frame.sink = outer.sink;
        frame.textOfChildren = true;
      }
    }
    Role outer = stack_.empty() ? Role::kIgnored : stack_.back().role;
    if (stack_.empty()) {
      if (name == "ui") frame.role = Role::kDocument;
    } else if (outer == Role::kDocument && name == "widget" && !layout_.root) {
      layout_.root = std::make_unique<Node>();
      openWidget(frame, *layout_.root, attributes);
    } else if (outer == Role::kDocument && name == "connections") {
      frame.role = Role::kConnections;
      // A second connections element replaces the list of the first.
      layout_.connections.clear();
    } else if (outer == Role::kWidget && name == "widget") {
      // Example: a widget at depth 64 may hold no widget, since 64 + 1 > 64. The failing element
      // is not pushed, and end does nothing once error_ is set.
      if (frame.widgetDepth + 1 > kDeepestNesting) {
        return fail("widgets nest deeper than " + std::to_string(kDeepestNesting) + " levels");
      }
      frame.node->children.push_back(std::make_unique<Node>());
      openWidget(frame, *frame.node->children.back(), attributes);
    } else if (outer == Role::kWidget && name == "property") {
      frame.role = Role::kProperty;
      propertyName_ = Attribute(attributes, "name");
      property_ = Property();
      // stdset="0" marks a dynamic property; a missing attribute reads as "" and is not dynamic.
      property_.dynamic = std::strcmp(Attribute(attributes, "stdset"), "0") == 0;
    } else if (outer == Role::kProperty) {
      frame.role = Role::kValue;
      property_.kind = name;
      // Rect and font gather their parts from child elements; every other kind takes all the text
      // inside it, nested elements included.
      if (name == "rect") {
        property_.rect = Rect();
      } else if (name != "font") {
        property_.text.clear();
        frame.sink = &property_.text;
        frame.textOfChildren = true;
      }
    } else if (outer == Role::kValue && !stack_.back().textOfChildren) {
      frame.role = Role::kPart;  // of a rect or a font
      part_.clear();
      frame.sink = &part_;  // the part's own text, not that of elements inside it
    } else if (outer == Role::kConnections && name == "connection") {
      frame.role = Role::kConnection;
      layout_.connections.emplace_back();
    } else if (outer == Role::kConnection) {
      frame.role = Role::kPart;
      Connection& connection = layout_.connections.back();
      std::string* field = name == "sender"     ? &connection.sender
                           : name == "receiver" ? &connection.receiver
                           : name == "slot"     ? &connection.slot
                                                : &part_;
      field->clear();
      frame.sink = field;
      frame.textOfChildren = true;
    }
    stack_.push_back(std::move(frame));
  }

  void end() {
    if (stack_.empty() || !error_.empty()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.role == Role::kProperty) {
      // property_ is shared, so it is copied into the widget's node at the property's end tag; a
      // repeated name overwrites the earlier value.
      frame.node->properties[propertyName_] = property_;
    } else if (frame.role == Role::kPart && !stack_.empty() && stack_.back().role == Role::kValue) {
      // Parts inside a connection also have the role kPart; only parts of a value element are
      // stored here.
      endValuePart(stack_.back().name, frame.name);
    }
  }

  void text(const XML_Char* text, int length) {
    if (error_.empty() && !stack_.empty() && stack_.back().sink != nullptr) {
      // Expat may split one run of text across calls, so the pieces are appended.
      stack_.back().sink->append(text, std::size_t(length));
    }
  }

  void fail(const std::string& reason) {
    if (!error_.empty()) return;
    error_ = std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " + reason;
    // Stopping without resume makes the pending XML_Parse return an error, which ReadLayout checks
    // only after error_.
    XML_StopParser(parser_, XML_FALSE);
  }

  const std::string& error() const { return error_; }
  Layout& layout() { return layout_; }

 private:
  void openWidget(Frame& frame, Node& node, const XML_Char** attributes) {
    frame.role = Role::kWidget;
    frame.node = &node;
    frame.widgetDepth += 1;
    frame.sink = nullptr;
    frame.textOfChildren = false;
    node.className = Attribute(attributes, "class");
    node.name = Attribute(attributes, "name");
  }

  void endValuePart(const std::string& value, const std::string& part) {
    if (value == "rect") {
      // A part that is not a whole number gives 0, and unknown parts are ignored.
      int number = WholeNumber(part_);
      if (part == "x") property_.rect.x = number;
      if (part == "y") property_.rect.y = number;
      if (part == "width") property_.rect.width = number;
      if (part == "height") property_.rect.height = number;
    } else if (value == "font") {
      // Each font part is set only when present, so the optionals reset by Property() stay empty
      // otherwise.
      if (part == "pointsize") property_.font.pointSize = WholeNumber(part_);
      if (part == "bold") property_.font.bold = IsTrue(part_);
      if (part == "italic") property_.font.italic = IsTrue(part_);
    }
  }

  XML_Parser parser_;
  std::vector<Frame> stack_;
  Layout layout_;
  std::string propertyName_;  // properties do not nest: one is read at a time
  Property property_;
  // Text of the part being read: a rect or font part, or a connection child that is not kept.
  std::string part_;
  std::string error_;
};

// The parser, freed on every path.
struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

const Property* Node::property(std::string_view key) const {
  // The map's std::less<> lets a string_view key be looked up without building a string.
  auto found = properties.find(key);
  return found == properties.end() ? nullptr : &found->second;
}

std::string Node::text(std::string_view key, const std::string& otherwise) const {
  const Property* p = property(key);
  return p ? p->text : otherwise;
}

double Node::number(std::string_view key, double otherwise) const {
  const Property* p = property(key);
  // Example: " 2.5 " gives 2.5, while "2.5pt" gives `otherwise`.
  std::optional<double> value = p ? RealNumber(p->text) : std::nullopt;
  return value ? *value : otherwise;
}

bool Node::flag(std::string_view key, bool otherwise) const {
  const Property* p = property(key);
  // A present property with any text other than "true" is false, not `otherwise`.
  return p ? IsTrue(p->text) : otherwise;
}

Rect Node::geometry() const {
  const Property* p = property("geometry");
  return p ? p->rect : Rect{0, 0, 100, 30};
}

std::optional<Layout> ReadLayout(std::string_view text, std::string* error) {
  auto report = [error](std::string message) -> std::optional<Layout> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return report("0: out of memory");
  Reader reader(parser.get());
  // The reader lives in this call for the whole parse, so the callbacks can reach it through the
  // user-data pointer.
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Reader*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char*) { static_cast<Reader*>(data)->end(); });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
    static_cast<Reader*>(data)->text(text, length);
  });
  XML_SetStartDoctypeDeclHandler(
      parser.get(), [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // Entities would be declared in a document type, so declaring one fails the parse at that
        // point.
        static_cast<Reader*>(data)->fail("the layout declares a document type");
      });

  // Expat takes its input in pieces of at most INT_MAX bytes.
  constexpr std::size_t kPiece = 1 << 30;
  bool parsed = true;
  std::size_t offset = 0;
  do {
    // Example: 3 GiB of text goes in as three 1 GiB pieces, with only the last marked final; empty
    // text still makes one final call of size 0.
    std::size_t size = std::min(kPiece, text.size() - offset);
    bool last = offset + size == text.size();
    parsed = XML_Parse(parser.get(), text.data() + offset, int(size), last) == XML_STATUS_OK;
    offset += size;
  } while (parsed && offset < text.size());
  // A reader failure also makes XML_Parse fail, so it is checked first, and its message is the
  // more exact one.
  if (!reader.error().empty()) return report(reader.error());
  if (!parsed) {
    return report(std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                  XML_ErrorString(XML_GetErrorCode(parser.get())));
  }
  Layout& layout = reader.layout();
  // Reached by well-formed XML with no widget directly under ui, or whose root element is not ui.
  if (!layout.root) {
    return report(std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                  ": the layout holds no widget");
  }
  return std::move(layout);
}

std::string ActionName(std::string_view slot) {
  // Example: "switchOnClicked(bool)" is cut at the parenthesis; with no parenthesis, npos keeps
  // the whole text, and one trailing colon is then dropped.
  std::string_view name = slot.substr(0, slot.find('('));
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return std::string(name);
}

}  // namespace tandrel::ui
