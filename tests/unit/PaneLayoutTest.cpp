// The pane on the simulated desktop is laid out from the layout it ships, connected through its
// own outlet and action table: what the controller receives is what TandrelPref.ui says, and a
// layout that does not fit the pane is refused with the reason.
#include "PaneFixture.h"

#include <UiLayout.h>

#include <AppKit/NSNibConnections.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using Pane = ComCorvantixTandrelPreferenceController;

// The whole file is read as bytes; a file that cannot be opened gives an empty string.
std::string ShippedLayoutText() {
  std::ifstream file(tandrel_test::ShippedLayoutPath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Throwing makes any test that uses it fail with the reader's own error message, instead of going
// on with no layout.
tandrel::ui::Layout ShippedLayout() {
  std::string error;
  std::optional<tandrel::ui::Layout> layout = tandrel::ui::ReadLayout(ShippedLayoutText(), &error);
  if (!layout) throw std::runtime_error("the shipped layout does not read: " + error);
  return std::move(*layout);
}

// A depth-first search that returns the first node of that name, checking a node before its
// children, or null when none has it.
const tandrel::ui::Node* FindNode(const tandrel::ui::Node& node, const std::string& name) {
  if (node.name == name) return &node;
  for (const auto& child : node.children) {
    if (const tandrel::ui::Node* found = FindNode(*child, name)) return found;
  }
  return nullptr;
}

// The slider's range is checked twice: against the node's attributes, where -1 is the fallback for
// a missing one so an absent attribute can never match, and against 0.1 and 2.0 directly.
TEST_F(PaneTest, TheSlidersRangeIsTheShippedLayouts) {
  tandrel::ui::Layout shipped = ShippedLayout();
  const tandrel::ui::Node* node = FindNode(*shipped.root, "clickAndHoldTimeSlider");
  ASSERT_NE(node, nullptr);
  load(MakeBundle("1.0"));
  NSSlider* slider = host->pane()->clickAndHoldTimeSlider;
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minValue(), node->number("minValue", -1));
  EXPECT_EQ(slider->maxValue(), node->number("maxValue", -1));
  EXPECT_EQ(slider->minValue(), 0.1);
  EXPECT_EQ(slider->maxValue(), 2.0);
  // A move to 5.0 stops at the maximum of 2.0, and the text shows it as "2", with no decimals.
  host->moveSlider(5.0f);
  EXPECT_EQ(host->delayText().stringValue(), "2") << "the slider stops at the layout's end";
}

// Each outlet of the pane and of the eye controller must hold the very object of its name in the
// loaded layout. The null check comes first, so two nulls cannot pass as equal.
TEST_F(PaneTest, EveryOutletHoldsTheViewOfItsNameInTheShippedLayout) {
  load(MakeBundle("1.0"));
  Pane& pane = *host->pane();
  const std::pair<const char*, NSObject*> outlets[] = {
      {"switchOnProgress", pane.switchOnProgress},
      {"switchOnOff", pane.switchOnOff},
      {"switchOnRadio", pane.switchOnRadio},
      {"switchOffRadio", pane.switchOffRadio},
      {"previewView", pane.previewView},
      {"previewImage", pane.previewImage},
      {"clickAndHoldTimeSlider", pane.clickAndHoldTimeSlider},
      {"clickAndHoldTimeText", pane.clickAndHoldTimeText},
      {"assistiveDevicesWarningView", pane.assistiveDevicesWarningView},
      {"assistiveDevicesWarningIcon", pane.assistiveDevicesWarningIcon},
      {"aboutVersion", pane.aboutVersion},
      {"boundaryBox", host->eye()->boundaryBox},
      {"eyeImage", host->eye()->eyeImage},
  };
  for (const auto& [name, outlet] : outlets) {
    SCOPED_TRACE(name);
    EXPECT_NE(outlet, nullptr);
    EXPECT_EQ(outlet, host->layout().objectNamed(name));
  }
  // Beyond the named list, neither controller may keep any unconnected outlet.
  EXPECT_THAT(NSUnconnectedOutlets(&pane), ::testing::IsEmpty());
  EXPECT_THAT(NSUnconnectedOutlets(host->eye()), ::testing::IsEmpty());
  // The cells are the matrix's, by the tags the controller selects.
  EXPECT_EQ(pane.switchOnRadio, pane.switchOnOff->cellWithTag(0));
  EXPECT_EQ(pane.switchOffRadio, pane.switchOnOff->cellWithTag(1));
  EXPECT_EQ(pane.switchOnOff->selectedTag(), 1) << "the layout checks the off button";
  // The pane's main view is the content view of the host's window.
  EXPECT_EQ(host->window().contentView(), pane.mainView());
}

// Each connection of the shipped layout, sent by its control, reaches the controller's action
// of that name: the table covers every connection the layout has.
TEST_F(PaneTest, EveryConnectionOfTheShippedLayoutSendsItsAction) {
  // One row per sending control: how the host sends it, the action name the layout must connect it
  // to, and a timeline prefix that shows the action ran.
  struct Sent {
    std::function<void(tandrel_test::SimPaneHost&)> send;
    std::string action;
    std::string effect;  // a line of the timeline that only the action makes
  };
  // Keyed by the sender's name in the layout, so the lookup below finds each connection's row.
  const std::map<std::string, Sent> connections = {
      {"switchOnRadio",
       {&tandrel_test::SimPaneHost::clickOn, "switchOnClicked", "launch requested"}},
      {"switchOffRadio",
       {&tandrel_test::SimPaneHost::clickOff, "switchOffClicked",
        "notification posted: com.corvantix.tandrel.ShutdownRequest"}},
      {"clickAndHoldTimeSlider",
       {[](tandrel_test::SimPaneHost& h) { h.moveSlider(1.5f); }, "clickAndHoldTimeSliderMoved",
        "view clickAndHoldTimeText: text \"1.5\""}},
      {"openUniversalAccess",
       {&tandrel_test::SimPaneHost::clickOpenUniversalAccess, "openAssistiveDevicesPrefPaneClicked",
        "workspace open: file"}},
      {"corvantixWebLink",
       {&tandrel_test::SimPaneHost::clickWebLink, "gotoCorvantixWebPage", "workspace open: URL"}},
  };
  // The first loop checks that each shipped connection has a row with its action name. The size
  // check then ensures no row lacks a shipped sender; a sender with two connections is counted
  // once in the set.
  std::set<std::string> shippedSenders;
  for (const tandrel::ui::Connection& connection : ShippedLayout().connections) {
    shippedSenders.insert(connection.sender);
    auto sent = connections.find(connection.sender);
    ASSERT_NE(sent, connections.end())
        << "a connection the test does not know: " << connection.sender;
    EXPECT_EQ(tandrel::ui::ActionName(connection.slot), sent->second.action);
  }
  EXPECT_EQ(shippedSenders.size(), connections.size());

  // Each control is tried on a freshly loaded pane. The timeline is cleared before load, so the
  // effect prefix must be one that loading alone never writes.
  for (const auto& [sender, sent] : connections) {
    SCOPED_TRACE(sender);
    timeline.clear();
    load(MakeBundle("1.0"));
    sent.send(*host);
    EXPECT_THAT(timelineOf({sent.effect}), ::testing::Not(::testing::IsEmpty()));
    // The host is reset so that the next load starts with no pane.
    host.reset();
  }
}

// Broken copies of the shipped layout: each is refused with the reason, and nothing crashes.
class BrokenLayout : public PaneTest {
 protected:
  // mkdtemp makes a folder with a unique name; an ASSERT failing in SetUp ends the test before its
  // body runs.
  void SetUp() override {
    char templ[] = "/tmp/tandrel-layout-test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
  }
  // Removes the folder and the layout written into it, whether the test passed or not.
  void TearDown() override { fs::remove_all(folder_); }

  // The reason the host gives for a layout of this text, or "loaded".
  std::string refusal(const std::string& text) {
    // Every call overwrites the same file, so each case's reason is expected to name the same
    // path.
    std::string path = (folder_ / "TandrelPref.ui").string();
    std::ofstream(path, std::ios::binary) << text;
    try {
      // The host is built with an explicit layout path. A refused layout throws runtime_error,
      // whose message is returned as the reason; any other exception escapes and fails the test.
      host = std::make_unique<tandrel_test::SimPaneHost>(desktop, MakeBundle("1.0"), path);
    } catch (const std::runtime_error& refused) {
      return refused.what();
    }
    return "loaded";
  }

  fs::path folder_;
};

// Only the first occurrence is replaced. A missing snippet throws, so a case can never quietly
// test the unedited layout.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("the shipped layout has no " + from);
  return text.replace(at, from.size(), to);
}

// Each case edits a single spot of the shipped text, or replaces it whole, and expects the part of
// the reason that names the fault.
TEST_F(BrokenLayout, IsRefusedWithTheReason) {
  const std::string shipped = ShippedLayoutText();
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"an outlet of the pane left empty",
       Replaced(shipped, "name=\"aboutVersion\"", "name=\"someOtherField\""),
       "mainView is left without aboutVersion"},
      {"an outlet of the eye naming no view",
       Replaced(shipped, "<cstring>eyeImage</cstring>", "<cstring>gone</cstring>"),
       "eyeController.eyeImage: no object gone"},
      {"an outlet of the eye left out",
       Replaced(shipped, "<property name=\"eyeImage\" stdset=\"0\">", "<property name=\"x\">"),
       "eyeController is left without eyeImage"},
      {"an action the pane does not have",
       Replaced(shipped, "<slot>switchOnClicked()</slot>", "<slot>switchOnClickd()</slot>"),
       "mainView has no action switchOnClickd"},
      {"a class no code provides",
       Replaced(shipped, "class=\"ComCorvantixTandrelEyeController\" name=",
                "class=\"NoSuchController\" name="),
       "the layout names the class NoSuchController, which no loaded code provides"},
      {"a radio button outside a matrix",
       Replaced(shipped, "class=\"QLabel\" name=\"eyeImage\"",
                "class=\"QRadioButton\" name=\"eyeImage\""),
       "eyeImage: a radio button must be in a matrix"},
      {"not a layout", "<ui version=\"4.0\"><widget class=\"QWidget\">", "1: no element found"},
      {"a top widget that is no view",
       "<ui><widget class=\"ComCorvantixTandrelEyeController\" name=\"e\"/></ui>",
       "the layout's top widget e is no view"},
  };
  // Every reason must contain both the fault and the layout's path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason = refusal(c.text);
    EXPECT_THAT(reason, ::testing::HasSubstr(c.reason));
    EXPECT_THAT(reason, ::testing::HasSubstr((folder_ / "TandrelPref.ui").string()));
  }
  // The shipped text itself loads from there: the cases fail for their edit alone.
  EXPECT_EQ(refusal(shipped), "loaded");
}

}  // namespace
