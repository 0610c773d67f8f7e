// The layout's own accessible widgets (a slider in the layout's unit, decorations).
#pragma once

class QWidget;

namespace tandrel::desktop {

// With a screen reader listening, Qt describes a widget as soon as it is made, before the layout
// has given it the properties that the layout's own descriptions go by: this describes it anew.
void RenewAccessible(QWidget* widget);

// Once per process, before the first layout is shown.
void InstallAccessibility();

}  // namespace tandrel::desktop
