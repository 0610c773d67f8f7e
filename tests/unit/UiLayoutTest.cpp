// The .ui reader: the values of each kind as plain values, what it leaves out, and the texts it
// refuses, each with its line and reason.
#include <UiLayout.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using tandrel::ui::Layout;
using tandrel::ui::Node;
using tandrel::ui::ReadLayout;

// The sample holds one of each value the tests read: a rect with one padded and one non-numeric
// field, a string with entities and an inner element, a font, a bool, a double marked stdset="0",
// a plain number, a cstring, a widget inside a Qt layout, a second top-level widget and one
// connection.
const char* const kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Sample</class>
 <widget class="QWidget" name="top">
  <property name="geometry"><rect><x>1</x><y> 2 </y><width>300</width><height>oops</height></rect></property>
  <widget class="QLabel" name="title">
   <property name="text"><string>Fish &amp; chips &lt;b&gt;<i>now</i></string></property>
   <property name="font"><font><pointsize>17</pointsize><bold>true</bold></font></property>
   <property name="wordWrap"><bool>true</bool></property>
  </widget>
  <widget class="QSlider" name="slider">
   <property name="maxValue" stdset="0"><double>2.5</double></property>
   <property name="pageStep"><number>10</number></property>
  </widget>
  <layout class="QVBoxLayout"><item><widget class="QLabel" name="inALayout"/></item></layout>
  <widget class="Controller" name="controller">
   <property name="view" stdset="0"><cstring>title</cstring></property>
  </widget>
 </widget>
 <widget class="QWidget" name="secondTop"/>
 <connections>
  <connection><sender>slider</sender><signal>valueChanged(int)</signal>
   <receiver>top</receiver><slot>sliderMoved()</slot></connection>
 </connections>
</ui>
)";

TEST(UiLayoutReader, ReadsTheTreeAndTheValuesOfEachKind) {
  std::string error;
  // The root read here is the first top-level widget, "top"; the test never looks at "secondTop".
  std::optional<Layout> layout = ReadLayout(kLayout, &error);
  ASSERT_TRUE(layout) << error;
  const Node& top = *layout->root;
  EXPECT_EQ(top.className, "QWidget");
  EXPECT_EQ(top.name, "top");
  tandrel::ui::Rect place = top.geometry();
  EXPECT_EQ(place.x, 1);
  // The y text is " 2 ", so the reader trims spaces around a number before reading it.
  EXPECT_EQ(place.y, 2) << "spaces around a number";
  EXPECT_EQ(place.width, 300);
  // The height text is "oops": a field that is not a number reads as 0, and the rest of the layout
  // is still read.
  EXPECT_EQ(place.height, 0) << "not a number";

  // Widgets inside a Qt layout are not this format's: the reader leaves them out.
  ASSERT_EQ(top.children.size(), 3u);
  // Children keep document order (title, slider, controller), with the layout's "inALayout" label
  // missing between slider and controller.
  const Node& title = *top.children[0];
  // The raw text is "Fish &amp; chips &lt;b&gt;<i>now</i>": each entity is resolved and the text
  // of the inner <i> element is appended.
  EXPECT_EQ(title.text("text"), "Fish & chips <b>now") << "entities resolved, inner elements' text";
  EXPECT_EQ(title.property("text")->kind, "string");
  EXPECT_EQ(title.property("font")->font.pointSize, 17);
  EXPECT_EQ(title.property("font")->font.bold, true);
  // The font gives no italic element, so italic stays unset instead of reading as false.
  EXPECT_FALSE(title.property("font")->font.italic.has_value());
  EXPECT_TRUE(title.flag("wordWrap", false));
  // The title has no geometry property of its own, so it gets the default 100 by 30.
  EXPECT_EQ(title.geometry().width, 100) << "no geometry: 100 by 30";

  const Node& slider = *top.children[1];
  EXPECT_EQ(slider.number("maxValue", 0), 2.5);
  // Only the property marked stdset="0" counts as dynamic; pageStep, with no such mark, does not.
  EXPECT_TRUE(slider.property("maxValue")->dynamic);
  EXPECT_FALSE(slider.property("pageStep")->dynamic);
  // No minValue property exists, so the fallback -1 comes back unchanged.
  EXPECT_EQ(slider.number("minValue", -1), -1) << "missing";

  const Node& controller = *top.children[2];
  EXPECT_EQ(controller.property("view")->kind, "cstring");
  // A cstring property reads as text like a string, here the name of another widget.
  EXPECT_EQ(controller.text("view"), "title");

  ASSERT_EQ(layout->connections.size(), 1u);
  EXPECT_EQ(layout->connections[0].sender, "slider");
  EXPECT_EQ(layout->connections[0].receiver, "top");
  // The slot "sliderMoved()" becomes "sliderMoved" once ActionName drops the argument list.
  EXPECT_EQ(tandrel::ui::ActionName(layout->connections[0].slot), "sliderMoved");
}

// Each case pairs a text with the number it should read as; -1 is the fallback passed to number(),
// so it marks a text that is refused as a whole.
TEST(UiLayoutReader, NumbersAreWholeTextsOrNothing) {
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {" 2 ", 2}, {"+3", 3},        {"1e3", 1000},
      {"abc", -1},  {"", -1},   {"2 apples", -1}, {"0x10", -1},
  };
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text);
    // The widget has no class and the ui no version, and the read still succeeds.
    std::string ui = std::string("<ui><widget name=\"w\"><property name=\"v\"><double>") + text +
                     "</double></property></widget></ui>";
    // A null error pointer is passed: this test only needs the layout, not a reason.
    std::optional<Layout> layout = ReadLayout(ui, nullptr);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root->number("v", -1), number);
  }
}

std::string Nested(int depth) {
  std::string text = "<ui>";
  for (int i = 0; i < depth; ++i) text += "<widget class=\"QWidget\">";
  for (int i = 0; i < depth; ++i) text += "</widget>";
  return text + "</ui>";
}

TEST(UiLayoutReader, RefusesWithTheLineAndTheReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "1: no element found"},
      {"<ui>\n<widget>\n</ui>", "3: mismatched tag"},
      {"<ui><widget name=\"&nope;\"/></ui>", "1: undefined entity"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE ui [<!ENTITY a \"aaaa\">]><ui/>",
       "2: the layout declares a document type"},
      {"<form><widget/></form>", "1: the layout holds no widget"},
      {"<ui><connections/></ui>", "1: the layout holds no widget"},
      {Nested(tandrel::ui::kDeepestNesting + 1), "1: widgets nest deeper than 64 levels"},
      {Nested(25000), "1: widgets nest deeper than 64 levels"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    std::string error;
    EXPECT_FALSE(ReadLayout(text, &error));
    EXPECT_EQ(error, reason);
  }
  std::string error;
  // Exactly kDeepestNesting levels still read, so the limit is pinned from both sides.
  EXPECT_TRUE(ReadLayout(Nested(tandrel::ui::kDeepestNesting), &error)) << error;
}

TEST(UiLayoutReader, ActionNamesDropTheArgumentsAndTheColon) {
  EXPECT_EQ(tandrel::ui::ActionName("switchOnClicked()"), "switchOnClicked");
  EXPECT_EQ(tandrel::ui::ActionName("switchOnClicked:"), "switchOnClicked");
  EXPECT_EQ(tandrel::ui::ActionName("moved(int)"), "moved");
  // An empty name stays empty.
  EXPECT_EQ(tandrel::ui::ActionName(""), "");
}

}  // namespace
