// The pane's window as the preferences host lays it out, in each language and palette: every
// text fits its place, the mnemonics of one language differ, and the translations are in place.
// Each run leaves a screenshot per case in the folder TANDREL_SCREENSHOTS (default: the working
// folder), from which docs/ takes its pictures.
#include "pane_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

std::string Screenshot(const std::string& name) {
  const char* folder = std::getenv("TANDREL_SCREENSHOTS");
  return std::string(folder && *folder ? folder : ".") + "/" + name + ".png";
}

// Shows the built pane's main view in its window, as the host does before willSelect, with the
// texts of `locale`.
class ShownPane {
 public:
  explicit ShownPane(const char* locale) {
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", locale, 1);
    auto loaded = host_.load(TANDREL_PANE);
    loaded_ = loaded.ok();
    EXPECT_TRUE(loaded_) << loaded.error().message;
    if (!loaded_) return;
    host_.windowWidget()->show();
    QApplication::processEvents();
  }
  bool loaded() const { return loaded_; }
  QWidget* window() { return host_.windowWidget(); }
  template <typename T>
  T* named(const char* name) {
    return window()->findChild<T*>(QString::fromLatin1(name));
  }

 private:
  PaneHost host_;
  bool loaded_ = false;
};

// What does not fit: a wrapped label needs more height for its width, any other text more width
// or height than it has.
std::vector<std::string> CutOff(QWidget* window) {
  std::vector<std::string> cut;
  auto check = [&cut](QWidget* widget, QSize need, const QString& text) {
    if (need.width() > widget->width() || need.height() > widget->height()) {
      cut.push_back(widget->objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
                    std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                    std::to_string(widget->width()) + "x" + std::to_string(widget->height()));
    }
  };
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    QSize need = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                   : label->sizeHint();
    check(label, need, label->text());
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    check(button, button->sizeHint(), button->text());
  }
  return cut;
}

// The letter after a single "&", lower-case, or nothing.
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

struct LanguageCase {
  const char* language;
  const char* locale;
  const char* delayLabel;  // the layout's text, translated
  const char* onRadio;
};

TEST(PaneLayout, EachLanguageFitsItsPlacesWithDistinctMnemonics) {
  const LanguageCase cases[] = {
      {"en", "C.UTF-8", "&Hold for:", "&On"},
      {"de", "de_DE.UTF-8", "&Halten für:", "&Ein"},
      {"fr", "fr_FR.UTF-8", "&Maintenir\u00a0:", "&Activé"},
      {"es", "es_ES.UTF-8", "&Mantener:", "&Activado"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.language);
    ShownPane pane(c.locale);
    if (!pane.loaded()) continue;
    EXPECT_EQ(pane.named<QLabel>("delayLabel")->text().toStdString(), c.delayLabel);
    EXPECT_EQ(pane.named<QAbstractButton>("switchOnRadio")->text().toStdString(), c.onRadio);
    // The warning and the usage tip share a place and take turns: both must fit.
    EXPECT_EQ(CutOff(pane.window()), std::vector<std::string>{});

    std::map<QChar, std::string> taken;
    auto take = [&taken](QWidget* widget, const QString& text) {
      QChar letter = Mnemonic(text);
      if (letter.isNull()) return;
      auto [place, fresh] = taken.emplace(letter, widget->objectName().toStdString());
      EXPECT_TRUE(fresh) << "Alt+" << QString(letter).toStdString() << " for both " << place->second
                         << " and " << widget->objectName().toStdString();
    };
    for (QAbstractButton* button : pane.window()->findChildren<QAbstractButton*>()) {
      take(button, button->text());
    }
    for (QLabel* label : pane.window()->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) take(label, label->text());
    }
    EXPECT_GE(taken.size(), 4u) << "on, off, the delay and the settings button have mnemonics";
    EXPECT_TRUE(pane.window()->grab().save(
        QString::fromStdString(Screenshot(std::string("pane-") + c.language))));
  }
}

// Keyboard users see where they are: Tab visits the controls in the order of the layout, and
// each one looks different while it has the focus.
TEST(PaneLayout, TabVisitsTheControlsInOrderAndEachShowsItsFocus) {
  ShownPane pane("C.UTF-8");
  if (!pane.loaded()) return;
  QWidget* window = pane.window();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  QApplication::processEvents();
  std::map<QWidget*, QImage> unfocused;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->focusPolicy() & Qt::TabFocus) unfocused[widget] = widget->grab().toImage();
  }
  std::vector<std::string> visited;
  for (int step = 0; step < 12; ++step) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(from, &press);
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    std::string name = focused->objectName().toStdString();
    if (!visited.empty() && name == visited.front()) break;
    visited.push_back(name);
    ASSERT_TRUE(unfocused.count(focused)) << name;
    EXPECT_NE(focused->grab().toImage(), unfocused[focused])
        << name << " looks the same with and without the focus";
  }
  // The warning's button is hidden while assistive technologies are on (the window has not
  // been shown to the pane yet, so the warning stands as laid out).
  std::vector<std::string> order = {"switchOnRadio", "switchOffRadio", "clickAndHoldTimeSlider",
                                    "openUniversalAccess", "corvantixWebLink"};
  // The round may start anywhere: it is compared from its first control in the layout on.
  auto rank = [&order](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  std::rotate(visited.begin(),
              std::min_element(visited.begin(), visited.end(),
                               [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); }),
              visited.end());
  std::vector<std::string> expected;
  for (const std::string& name : order) {
    if (std::find(visited.begin(), visited.end(), name) != visited.end()) expected.push_back(name);
  }
  EXPECT_EQ(visited, expected) << "Tab follows the layout";
  for (const char* name : {"clickAndHoldTimeSlider", "openUniversalAccess", "corvantixWebLink"}) {
    EXPECT_NE(std::find(visited.begin(), visited.end(), name), visited.end()) << name;
  }
}

// What a screen reader is told of the slider and the pictures, as the window is made while one
// listens: the delay in seconds, and decoration that is not shown to it.
TEST(PaneLayout, TheSliderCountsInSecondsAndThePicturesAreDecoration) {
  ShownPane pane("C.UTF-8");
  if (!pane.loaded()) return;
  auto* slider = pane.named<QSlider>("clickAndHoldTimeSlider");
  ASSERT_NE(slider, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
  ASSERT_TRUE(accessible && accessible->valueInterface());
  slider->setValue(75);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->currentValue().toDouble(), 0.75);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->minimumValue().toDouble(), 0.1);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->maximumValue().toDouble(), 2.0);
  EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), "0.75 seconds");
  accessible->valueInterface()->setCurrentValue(1.25);
  EXPECT_EQ(slider->value(), 125);
  for (const char* name :
       {"paneIcon", "boundaryBox", "eyeImage", "previewImage", "assistiveDevicesWarningIcon"}) {
    QAccessibleInterface* picture =
        QAccessible::queryAccessibleInterface(pane.named<QWidget>(name));
    ASSERT_NE(picture, nullptr) << name;
    EXPECT_TRUE(picture->text(QAccessible::Name).isEmpty()) << name;
    EXPECT_TRUE(picture->state().invisible) << name;
    EXPECT_FALSE(picture->state().focusable) << name;
  }
}

QPalette DarkPalette() {
  QPalette palette;
  const std::pair<QPalette::ColorRole, const char*> colours[] = {
      {QPalette::Window, "#2b2d30"},
      {QPalette::WindowText, "#e8e8e8"},
      {QPalette::Base, "#1e1f22"},
      {QPalette::AlternateBase, "#313338"},
      {QPalette::Text, "#e8e8e8"},
      {QPalette::Button, "#3c3f44"},
      {QPalette::ButtonText, "#e8e8e8"},
      {QPalette::Highlight, "#3d7dd8"},
      {QPalette::HighlightedText, "#ffffff"},
      {QPalette::Link, "#8ab4f8"},
      {QPalette::Mid, "#5a5d63"},
      {QPalette::Dark, "#151618"},
      {QPalette::Light, "#4a4d52"},
      {QPalette::PlaceholderText, "#a8abb0"},
      {QPalette::ToolTipBase, "#3c3f44"},
      {QPalette::ToolTipText, "#e8e8e8"},
  };
  for (const auto& [role, colour] : colours) palette.setColor(role, QColor(colour));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#8a8d92"));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#8a8d92"));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor("#8a8d92"));
  return palette;
}

// Black on white with strong lines, as the desktops' high-contrast themes have it.
QPalette HighContrastPalette() {
  QPalette palette(QColor("#ffffff"), QColor("#ffffff"));
  const std::pair<QPalette::ColorRole, const char*> colours[] = {
      {QPalette::WindowText, "#000000"},
      {QPalette::Base, "#ffffff"},
      {QPalette::Text, "#000000"},
      {QPalette::ButtonText, "#000000"},
      {QPalette::Highlight, "#1c3f94"},
      {QPalette::HighlightedText, "#ffffff"},
      {QPalette::Link, "#0000c0"},
      {QPalette::Mid, "#000000"},
      {QPalette::Dark, "#000000"},
      {QPalette::Shadow, "#000000"},
      {QPalette::PlaceholderText, "#000000"},
  };
  for (const auto& [role, colour] : colours) palette.setColor(role, QColor(colour));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#404040"));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#404040"));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor("#404040"));
  return palette;
}

// Every text of the window is drawn in the palette's colours, so it keeps the palette's contrast:
// the text colour of each label and button is the palette's, not one of its own.
TEST(PaneLayout, TextsTakeTheDesktopsPaletteDarkAndHighContrast) {
  const std::pair<const char*, QPalette> palettes[] = {{"dark", DarkPalette()},
                                                       {"high-contrast", HighContrastPalette()}};
  QPalette before = QApplication::palette();
  for (const auto& [name, palette] : palettes) {
    SCOPED_TRACE(name);
    QApplication::setPalette(palette);
    ShownPane pane("C.UTF-8");
    if (!pane.loaded()) continue;
    QColor background = palette.color(QPalette::Window);
    QColor base = palette.color(QPalette::Base);
    for (QWidget* widget : pane.window()->findChildren<QWidget*>()) {
      if (qobject_cast<QLabel*>(widget) == nullptr &&
          qobject_cast<QAbstractButton*>(widget) == nullptr) {
        continue;
      }
      QColor text = widget->palette().color(widget->foregroundRole());
      EXPECT_NE(text, background) << widget->objectName().toStdString();
      EXPECT_NE(text, base) << widget->objectName().toStdString();
      EXPECT_TRUE(
          text == palette.color(QPalette::WindowText) || text == palette.color(QPalette::Text) ||
          text == palette.color(QPalette::ButtonText) || text == palette.color(QPalette::Link))
          << widget->objectName().toStdString() << " is drawn in " << text.name().toStdString();
    }
    EXPECT_TRUE(pane.window()->grab().save(
        QString::fromStdString(Screenshot(std::string("pane-") + name))));
  }
  QApplication::setPalette(before);
}

}  // namespace

int main(int argc, char** argv) {
  // As with a screen reader running: Qt describes each widget as soon as it is made.
  ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  QApplication application(argc, argv);
  if (auto installed = tandrel::desktop::Install(application); !installed) {
    std::fprintf(stderr, "%s\n", installed.error().message.c_str());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
