// What the parts of the Qt desktop share among themselves.
#pragma once

#include <LoadedLayout.h>

#include <AppKit/NSView.h>

class QWidget;

namespace tandrel::desktop {

// Brings the widget in line with the view's state: place, visibility, enabled state, value,
// selection, animation.
void Sync(const NSView& view, QWidget* widget);

// While a modal alert runs, the user's input does not change the run loop's mode.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// The top-level Qt window that shows the view, or null.
QWidget* WindowWidgetOf(const NSView* view);

// Dynamic properties by which the layout tells the desktop how to show a view's value; the
// widgets carry them under the same names.
using tandrel::ui::kDecorationProperty;
using tandrel::ui::kScaleProperty;
using tandrel::ui::kSuffixProperty;
using tandrel::ui::kTagProperty;
using tandrel::ui::kValueTextProperty;

}  // namespace tandrel::desktop
