#pragma once
// A form's placement read from and applied to a Qt window.

#include "extension/commands/window_placement.h"

class QWidget;

namespace extension::qt {

// The window's normal bounds (also while maximized) and its state.
commands::TWindowPlacementInfo WindowPlacementFrom(const QWidget& window);
// Sets the bounds, then maximizes for state 2.
void ApplyWindowPlacement(const commands::TWindowPlacementInfo& placement, QWidget& window);

}  // namespace extension::qt
