/*
 * Builds a dark QPalette in a single pass and returns it by value, so each call gives the caller a
 * fresh one to alter as it likes.
 */
#include "extension/qt/theme_palette.h"

#include <QColor>

namespace extension::qt {

QPalette DarkThemePalette() {
  QPalette p;
  // setColor without a colour group sets active, inactive and disabled alike, so a disabled
  // control gets the same text colour as an enabled one.
  p.setColor(QPalette::Window, QColor(45, 45, 48));
  p.setColor(QPalette::WindowText, QColor(220, 220, 220));
  p.setColor(QPalette::Base, QColor(30, 30, 30));
  p.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
  p.setColor(QPalette::Text, QColor(220, 220, 220));
  p.setColor(QPalette::Button, QColor(55, 55, 58));
  p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  p.setColor(QPalette::Highlight, QColor(38, 79, 120));
  p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  p.setColor(QPalette::ToolTipBase, QColor(45, 45, 48));
  p.setColor(QPalette::ToolTipText, QColor(220, 220, 220));
  // Links readable on the dark background.
  p.setColor(QPalette::Link, QColor(110, 170, 240));
  p.setColor(QPalette::LinkVisited, QColor(170, 140, 230));
  return p;
}

}  // namespace extension::qt
