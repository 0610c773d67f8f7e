// The Qt layer without a display (Qt's offscreen platform): how the user's input sets the run
// loop's mode and the event's pressure, and which layouts the loader refuses.
#include <tandrel/desktop/qt_desktop.h>

#include <AppKit/NSNibConnections.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFRunLoop.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// An owner with two outlets, as the pane's controller has eleven.
class LayoutOwner : public NSObject {
 public:
  NSSlider* slider = nullptr;
  NSTextField* label = nullptr;
};
NS_OUTLET(LayoutOwner, slider);
NS_OUTLET(LayoutOwner, label);

class QtLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tandrel_qt_layer_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    auto installed = tandrel::desktop::Install(*application);
    ASSERT_TRUE(installed) << installed.error().message;
  }

  static std::string Mode() {
    return std::string(CFStringGetView(CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent())));
  }
  static float Pressure() {
    NSWindow window(NSMakeRect(0, 0, 10, 10));
    return window.currentEvent()->pressure();
  }
  static void Mouse(QWidget& widget, QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }
  static void Key(QWidget& widget, QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }

  std::string load(const std::string& text, std::string* error) {
    std::string path = folder.filePath("layout.ui").toStdString();
    std::ofstream(path) << text;
    auto loaded = tandrel::desktop::Nib::load(path, &owner, nullptr);
    if (!loaded) {
      if (error) *error = loaded.error().message;
      return "refused";
    }
    nib = std::move(*loaded);
    return "loaded";
  }

  static QApplication* application;
  QTemporaryDir folder;
  LayoutOwner owner;
  std::unique_ptr<tandrel::desktop::Nib> nib;
};

QApplication* QtLayer::application = nullptr;

// Mended: a key pressed while the slider was held made the layer forget the button, so its
// release never ended the event-tracking mode, which held up every default-mode timer.
TEST_F(QtLayer, AKeyWhileTheButtonIsHeldLeavesTrackingToTheRelease) {
  QWidget slider;
  const std::string tracking(CFStringGetView(NSEventTrackingRunLoopMode));
  const std::string normal(CFStringGetView(kCFRunLoopDefaultMode));
  ASSERT_EQ(Mode(), normal);

  Mouse(slider, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(Mode(), tracking);
  EXPECT_EQ(Pressure(), 1.0f);
  Key(slider, QEvent::KeyPress);
  EXPECT_EQ(Pressure(), 0.0f) << "a key's event has no pressure: the slider saves";
  Key(slider, QEvent::KeyRelease);
  EXPECT_EQ(Mode(), tracking) << "the button is still held";
  Mouse(slider, QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(Mode(), normal) << "the release ends tracking";
  EXPECT_EQ(Pressure(), 0.0f);

  // A move with the button still held after a key is the drag going on.
  Mouse(slider, QEvent::MouseButtonPress, Qt::LeftButton);
  Key(slider, QEvent::KeyPress);
  Mouse(slider, QEvent::MouseMove, Qt::LeftButton);
  EXPECT_EQ(Pressure(), 1.0f);
  EXPECT_EQ(Mode(), tracking);
  Mouse(slider, QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(Mode(), normal);
}

std::string Layout(const std::string& widgets) {
  return "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"main\">"
         "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>200</width>"
         "<height>100</height></rect></property>" +
         widgets + "</widget></ui>";
}

std::string Nested(int depth) {
  std::string text = "<ui version=\"4.0\">";
  for (int i = 0; i < depth; ++i) text += "<widget class=\"QWidget\" name=\"w\">";
  for (int i = 0; i < depth; ++i) text += "</widget>";
  return text + "</ui>";
}

const std::string kSlider =
    "<widget class=\"QSlider\" name=\"slider\"><property name=\"maxValue\" stdset=\"0\">"
    "<double>2</double></property></widget>";
const std::string kLabel = "<widget class=\"QLabel\" name=\"label\"/>";
// Numbers no int holds, and one that is no number at all.
const std::string kAbsurdSlider =
    "<widget class=\"QSlider\" name=\"slider\">"
    "<property name=\"minValue\" stdset=\"0\"><double>nan</double></property>"
    "<property name=\"maxValue\" stdset=\"0\"><double>1e300</double></property>"
    "<property name=\"tandrelScale\" stdset=\"0\"><double>1e300</double></property>"
    "<property name=\"singleStep\"><number>-1e300</number></property>"
    "<property name=\"value\" stdset=\"0\"><double>inf</double></property></widget>";

// Mended: a layout without one of the owner's outlets left it null, and the first use crashed;
// a layout nested thousands deep overflowed the stack.
TEST_F(QtLayer, TheLoaderRefusesLayoutsTheOwnerCannotWorkWith) {
  struct Case {
    const char* name;
    std::string text;
    const char* result;
    const char* reason;  // part of the error
  };
  const Case cases[] = {
      {"every outlet", Layout(kSlider + kLabel), "loaded", ""},
      {"absurd numbers", Layout(kAbsurdSlider + kLabel), "loaded", ""},
      {"no label", Layout(kSlider), "refused", "main is left without label"},
      {"neither", Layout(""), "refused", "main is left without label, slider"},
      {"a label where the slider goes",
       Layout(kLabel + "<widget class=\"QLabel\" name=\"slider\"/>"), "refused",
       "main is left without slider"},
      {"nested 25000 deep", Nested(25000), "refused", "widgets nest deeper than 64 levels"},
      {"nested 65 deep", Nested(65), "refused", "widgets nest deeper than 64 levels"},
      {"not XML", "<ui><widget>", "refused", "layout.ui:1:"},
      {"no widget", "<ui version=\"4.0\"/>", "refused", "the layout holds no widget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.slider = nullptr;
    owner.label = nullptr;
    std::string error;
    EXPECT_EQ(load(c.text, &error), c.result) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    nib.reset();
  }
}

TEST_F(QtLayer, NestingUpToTheLimitIsRead) {
  LayoutOwner none;
  std::string path = folder.filePath("deep.ui").toStdString();
  std::ofstream(path) << Nested(64);
  // The owner's outlets are missing; the reader went through all 64 levels first.
  auto loaded = tandrel::desktop::Nib::load(path, &none, nullptr);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, tandrel::desktop::ErrorCode::unparsable);
  EXPECT_NE(loaded.error().message.find("left without"), std::string::npos)
      << loaded.error().message;
}

}  // namespace
