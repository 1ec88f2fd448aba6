/*
 * Carries bounds and maximized state between a Qt window and the placement record, where 2 means
 * maximized and 0 any other state.
 */
#include "extension/qt/window_placement_qt.h"

#include <QWidget>

namespace extension::qt {

commands::TWindowPlacementInfo WindowPlacementFrom(const QWidget& window) {
  const QRect normal = window.isMaximized() ? window.normalGeometry() : window.geometry();
  return {normal.x(), normal.y(), normal.width(), normal.height(), window.isMaximized() ? 2 : 0};
}

void ApplyWindowPlacement(const commands::TWindowPlacementInfo& placement, QWidget& window) {
  window.setGeometry(placement.Left, placement.Top, placement.Width, placement.Height);
  // Comes after the bounds; a state other than 2 changes only them.
  if (placement.WindowState == 2) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

}  // namespace extension::qt
