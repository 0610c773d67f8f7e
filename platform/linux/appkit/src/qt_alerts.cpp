// Alerts on Qt: the modal informational panel runs its own loop with the run loop in the modal
// panel mode; the sheet is a window-modal message box on the pane's window and returns at once.
#include "qt_internal.h"

#include "tandrel/desktop/linux_objects.h"

#include <AppKit/NSPanel.h>
#include <Foundation/NSLog.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace {

// Each button added to the box is paired with the code the alert returns for it. If the clicked
// button is not in the list (for example null when the box is closed without a button), the first
// pair's code is used, which AddButtons makes the default button's NSAlertDefaultReturn.
struct Buttons {
  std::vector<std::pair<QAbstractButton*, NSInteger>> codes;
  NSInteger codeOf(QAbstractButton* clicked) const {
    for (const auto& [button, code] : codes) {
      if (button == clicked) return code;
    }
    return codes.empty() ? NSAlertDefaultReturn : codes.front().second;
  }
};

// A button that is nothing is not shown; with none at all the alert still has one to close it.
Buttons AddButtons(QMessageBox& box, const std::optional<NSString>& defaultButton,
                   const std::optional<NSString>& alternateButton,
                   const std::optional<NSString>& otherButton) {
  Buttons buttons;
  // An absent or empty default title becomes "OK", so every alert has at least this one button.
  QString first = defaultButton && !defaultButton->empty() ? QString::fromStdString(*defaultButton)
                                                           : QStringLiteral("OK");
  // The default button takes AcceptRole and is made the box's default, so Enter chooses it. It is
  // stored first, which makes it codeOf's fallback.
  QPushButton* main = box.addButton(first, QMessageBox::AcceptRole);
  box.setDefaultButton(main);
  buttons.codes.emplace_back(main, NSAlertDefaultReturn);
  // The alternate and other buttons are added only when a title is given; each maps to its own
  // return code.
  if (alternateButton) {
    buttons.codes.emplace_back(
        box.addButton(QString::fromStdString(*alternateButton), QMessageBox::RejectRole),
        NSAlertAlternateReturn);
  }
  if (otherButton) {
    buttons.codes.emplace_back(
        box.addButton(QString::fromStdString(*otherButton), QMessageBox::ActionRole),
        NSAlertOtherReturn);
  }
  return buttons;
}

}  // namespace

NSInteger NSRunInformationalAlertPanel(const NSString& title, const NSString& message,
                                       std::optional<NSString> defaultButton,
                                       std::optional<NSString> alternateButton,
                                       std::optional<NSString> otherButton) {
  // Without a QApplication no box can be shown, so the alert is only logged and NSAlertErrorReturn
  // is returned.
  if (QApplication::instance() == nullptr) {
    NSLog("%s: %s", title.c_str(), message.c_str());
    return NSAlertErrorReturn;
  }
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title),
                  QString::fromStdString(message), QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setObjectName("informationalAlertPanel");
  box.setTextFormat(Qt::PlainText);
  Buttons buttons = AddButtons(box, defaultButton, alternateButton, otherButton);
  // The current mode is saved so it can be put back once exec returns. ModalScope lives until the
  // function returns, so it covers both the nested loop and the restore.
  CFRunLoopMode previous = CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent());
  tandrel::desktop::ModalScope modal;
  tandrel::desktop::SetRunLoopMode(NSModalPanelRunLoopMode);
  // exec blocks in a nested event loop until the box is closed.
  box.exec();
  tandrel::desktop::SetRunLoopMode(previous);
  return buttons.codeOf(box.clickedButton());
}

void NSBeginAlertSheet(const NSString& title, std::optional<NSString> defaultButton,
                       std::optional<NSString> alternateButton, std::optional<NSString> otherButton,
                       NSWindow* docWindow, NSObject*, NSSheetCallback didEndSelector,
                       NSSheetCallback didDismissSelector, void* contextInfo,
                       const NSString& message) {
  if (QApplication::instance() == nullptr) {
    NSLog("%s: %s", title.c_str(), message.c_str());
    return;
  }
  // The box is parented to the Qt window showing docWindow's content view. Without one, it falls
  // back to application modality, as set below.
  QWidget* parent =
      docWindow ? tandrel::desktop::WindowWidgetOf(docWindow->contentView()) : nullptr;
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title),
                              QString::fromStdString(message), QMessageBox::NoButton, parent);
  box->setObjectName("alertSheet");
  box->setTextFormat(Qt::PlainText);
  // The box lives on the heap and outlives this call, so it deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  Buttons buttons = AddButtons(*box, defaultButton, alternateButton, otherButton);
  // The button list is copied into the handler because the local goes away at return. Both
  // callbacks get the same code, didEnd before didDismiss. Using the box as context ties the
  // connection to the box's life.
  QObject::connect(box, &QMessageBox::finished, box,
                   [box, buttons, docWindow, didEndSelector, didDismissSelector, contextInfo] {
                     NSInteger code = buttons.codeOf(box->clickedButton());
                     if (didEndSelector) didEndSelector(docWindow, code, contextInfo);
                     if (didDismissSelector) didDismissSelector(docWindow, code, contextInfo);
                   });
  // open shows the box and returns at once; the outcome arrives only through finished.
  box->open();
}
