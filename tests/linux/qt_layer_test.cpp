// The Qt layer without a display (Qt's offscreen platform): how the user's input sets the run
// loop's mode and the event's pressure, which layouts the loader refuses, and what an animated
// picture repaints.
#include "qt_widgets.h"

#include <tandrel/desktop/qt_desktop.h>

#include <AppKit/NSNibConnections.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFRunLoop.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
// A box with round corners, a ground of the palette's base colour and the border given.
std::string Box(const std::string& border) {
  return "<widget class=\"QFrame\" name=\"box\">"
         "<property name=\"tandrelFill\" stdset=\"0\"><string>base</string></property>"
         "<property name=\"tandrelBorder\" stdset=\"0\"><string>" +
         border +
         "</string></property>"
         "<property name=\"tandrelBorderWidth\" stdset=\"0\"><number>2</number></property>"
         "<property name=\"tandrelCornerRadius\" stdset=\"0\"><number>8</number></property>"
         "</widget>";
}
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
      {"a box ringed in no colour", Layout(kSlider + kLabel + Box("nocolour")), "refused",
       "box: no colour nocolour"},
      {"a text in no palette colour",
       Layout(kSlider + kLabel +
              "<widget class=\"QLabel\" name=\"note\"><property name=\"tandrelTextRole\" "
              "stdset=\"0\"><string>#0000ff</string></property></widget>"),
       "refused", "note: no palette colour #0000ff"},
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

// The layout's colours are the palette's, by role, so that they follow a dark or high-contrast
// palette; a warning's border may keep a colour of its own. Boxes and links are drawn by the
// layer itself, not by Qt's style-sheet engine.
TEST_F(QtLayer, TheLayoutsColoursFollowThePalette) {
  const std::string rule =
      "<widget class=\"QFrame\" name=\"rule\"><property name=\"tandrelFill\" "
      "stdset=\"0\"><string>mid</string></property></widget>";
  const std::string note =
      "<widget class=\"QLabel\" name=\"note\"><property name=\"tandrelTextRole\" "
      "stdset=\"0\"><string>text</string></property></widget>";
  const std::string link =
      "<widget class=\"QPushButton\" name=\"link\"><property name=\"text\"><string>Site"
      "</string></property><property name=\"tandrelLink\" stdset=\"0\"><bool>true</bool>"
      "</property></widget>";
  struct Case {
    const char* border;
    std::optional<QPalette::ColorRole> borderRole;
    QColor borderColour;
  };
  for (const Case& c : {Case{"mid", QPalette::Mid, QColor()},
                        Case{"#d99a00", std::nullopt, QColor(0xd9, 0x9a, 0x00)}}) {
    SCOPED_TRACE(c.border);
    std::string error;
    ASSERT_EQ(load(Layout(kSlider + kLabel + Box(c.border) + rule + note + link), &error), "loaded")
        << error;
    auto named = [](const char* name) {
      for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String(name)) return widget;
      }
      return static_cast<QWidget*>(nullptr);
    };
    auto* box = dynamic_cast<tandrel::desktop::RoundedBox*>(named("box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->look().fill, QPalette::Base);
    EXPECT_EQ(box->look().borderRole, c.borderRole);
    if (!c.borderRole) {
      EXPECT_EQ(box->look().borderColour, c.borderColour);
    }
    EXPECT_EQ(box->look().borderWidth, 2);
    EXPECT_EQ(box->look().cornerRadius, 8);
    QWidget* ruleWidget = named("rule");
    ASSERT_NE(ruleWidget, nullptr);
    EXPECT_TRUE(ruleWidget->autoFillBackground());
    EXPECT_EQ(ruleWidget->backgroundRole(), QPalette::Mid);
    EXPECT_EQ(named("note")->foregroundRole(), QPalette::Text);
    auto* linkButton = dynamic_cast<tandrel::desktop::LinkButton*>(named("link"));
    ASSERT_NE(linkButton, nullptr);
    EXPECT_EQ(linkButton->foregroundRole(), QPalette::Link);
    for (QWidget* widget : QApplication::allWidgets()) {
      EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
    }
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

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class TimerCounter : public QObject {
 public:
  int timers = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Timer) ++timers;
    return false;
  }
};

void ProcessEventsFor(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// After each step of an animated picture the window shows the same pixels as a window painted
// whole, and where the frames change on an opaque ground nothing under the picture is painted
// again (a frame's border, a text): the step repaints the changed pixels of the picture only.
TEST_F(QtLayer, AnAnimatedPictureRepaintsOnlyItsChangesAndShowsEveryFrameWhole) {
  struct Case {
    const char* name;
    QRgb ground;
    bool repaintsUnder;
  };
  const Case cases[] = {
      {"opaque ground", qRgba(250, 250, 250, 255), false},
      {"see-through ground", qRgba(0, 0, 0, 0), true},
  };
  const int kFrames = 4;
  const QSize kFrame(40, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A dot that crosses the frame on a ground with a see-through margin.
    QImage strip(kFrame.width() * kFrames, kFrame.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int f = 0; f < kFrames; ++f) {
      painter.fillRect(f * kFrame.width() + 3, 3, kFrame.width() - 6, kFrame.height() - 6,
                       QColor::fromRgba(c.ground));
      painter.fillRect(f * kFrame.width() + 6 + 7 * f, 12, 6, 6, QColor(40, 80, 160));
    }
    painter.end();

    QWidget window;
    window.setFixedSize(80, 60);
    QFrame under(&window);  // a framed box, as the preview's (no text: fonts leak in Qt)
    under.setFrameStyle(QFrame::Box | QFrame::Plain);
    under.setGeometry(0, 0, 80, 60);
    tandrel::desktop::AnimatedImage picture(&window, QPixmap::fromImage(strip), kFrames, 200);
    picture.setGeometry(20, 15, kFrame.width(), kFrame.height());
    PaintCounter counter;
    under.installEventFilter(&counter);
    window.show();
    ProcessEventsFor(100);
    counter.paints = 0;

    picture.setAnimating(true);
    for (int step = 1; step <= kFrames + 1; ++step) {
      QElapsedTimer clock;
      clock.start();
      while (picture.frame() != step % kFrames && clock.elapsed() < 5000) ProcessEventsFor(5);
      ASSERT_EQ(picture.frame(), step % kFrames);
      ProcessEventsFor(30);  // the step's repaint
      const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
      const int paints = counter.paints;
      const QImage whole = window.grab().toImage();  // paints every widget afresh
      counter.paints = paints;
      ASSERT_EQ(shown.convertToFormat(QImage::Format_RGB32),
                whole.convertToFormat(QImage::Format_RGB32))
          << "step " << step;
    }
    picture.setAnimating(false);
    EXPECT_EQ(counter.paints > 0, c.repaintsUnder) << counter.paints << " paints under it";
  }
}

// Frames that repeat the one before are waited through: the picture wakes the window once for
// each change, not for every frame, and each change still comes when its frame is due.
TEST_F(QtLayer, AnAnimatedPictureWakesOnlyForTheFramesThatChangeIt) {
  const int kFrames = 6;
  const int kFrameMilliseconds = 40;
  const QSize kFrame(20, 10);
  // Three frames of one colour, then three of another.
  QImage strip(kFrame.width() * kFrames, kFrame.height(), QImage::Format_ARGB32_Premultiplied);
  for (int f = 0; f < kFrames; ++f) {
    QPainter(&strip).fillRect(QRect(QPoint(f * kFrame.width(), 0), kFrame),
                              f < 3 ? QColor(250, 250, 250) : QColor(40, 80, 160));
  }
  QWidget window;
  window.setFixedSize(40, 30);
  tandrel::desktop::AnimatedImage picture(&window, QPixmap::fromImage(strip), kFrames,
                                          kFrameMilliseconds);
  picture.setGeometry(10, 10, kFrame.width(), kFrame.height());
  window.show();
  ProcessEventsFor(50);
  QTimer* timer = picture.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  TimerCounter wakes;
  timer->installEventFilter(&wakes);

  QElapsedTimer clock;
  clock.start();
  picture.setAnimating(true);
  std::vector<qint64> changes;
  int shown = picture.frame();
  while (clock.elapsed() < 4 * kFrames * kFrameMilliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 2);
    if (picture.frame() == shown) continue;
    shown = picture.frame();
    EXPECT_TRUE(shown == 0 || shown == 3) << "frame " << shown << " repeats the one before";
    changes.push_back(clock.elapsed());
  }
  picture.setAnimating(false);
  ASSERT_GE(changes.size(), 2u) << "the picture changed";
  EXPECT_LE(wakes.timers, int(changes.size()) + 1)
      << "wake-ups for " << changes.size() << " changes";
  for (size_t i = 1; i < changes.size(); ++i) {
    // Qt may fire a timer up to a twentieth of its interval early.
    EXPECT_GE(changes[i] - changes[i - 1], 3 * kFrameMilliseconds * 19 / 20 - 2)
        << "change " << i << " came before its frame was due";
  }
}

// Mended: asked to guess a picture's format, Qt loaded every image plugin (SVG, GIF, ICO, JPEG,
// and the libraries they link) into the window to ask each about a PNG.
TEST_F(QtLayer, PicturesAreReadWithoutQtsImagePlugins) {
  // One pixel, written as bytes: Qt's own writer loads the plugins too.
  const QByteArray dot = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJg"
      "gg==");
  for (const char* name : {"dot.png", "dot.PNG"}) {
    std::ofstream(folder.filePath(QString::fromLatin1(name)).toStdString(), std::ios::binary)
        .write(dot.constData(), dot.size());
    std::string picture = std::string(
                              "<widget class=\"QLabel\" name=\"picture\"><property "
                              "name=\"pixmap\"><pixmap>") +
                          name + "</pixmap></property></widget>";
    std::string error;
    ASSERT_EQ(load(Layout(kSlider + kLabel + picture), &error), "loaded") << name << ": " << error;
    nib.reset();
  }
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("/imageformats/"), std::string::npos) << line;
  }
}

}  // namespace
