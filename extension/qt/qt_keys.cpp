/*
 * Translates a Qt key press into one integer: a virtual-key code with modifier bits added on top.
 * Letters, digits and function keys are computed from their offset in Qt's consecutive ranges, and
 * the rest go through a table.
 */
#include "extension/qt/qt_keys.h"

namespace extension::qt {

// Shifted punctuation is the key of its unshifted sign, as the IDE counts
// them.
platform::ide::TShortCut QtKeyToShortCut(int key, Qt::KeyboardModifiers modifiers) {
  int vk = 0;
  // The offset within Qt's range is added to the first code of the target range: Key_C is 2 past
  // Key_A and gives 0x43, Key_F5 is 4 past Key_F1 and gives 0x74.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = 'A' + (key - Qt::Key_A);
  else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = '0' + (key - Qt::Key_0);
  else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = 0x70 + (key - Qt::Key_F1);
  else {
    switch (key) {
      case Qt::Key_Backspace: vk = 0x08; break;
      case Qt::Key_Tab: case Qt::Key_Backtab: vk = 0x09; break;
      case Qt::Key_Return: case Qt::Key_Enter: vk = 0x0D; break;
      case Qt::Key_Escape: vk = 0x1B; break;
      case Qt::Key_Space: vk = 0x20; break;
      case Qt::Key_PageUp: vk = 0x21; break;
      case Qt::Key_PageDown: vk = 0x22; break;
      case Qt::Key_End: vk = 0x23; break;
      case Qt::Key_Home: vk = 0x24; break;
      case Qt::Key_Left: vk = 0x25; break;
      case Qt::Key_Up: vk = 0x26; break;
      case Qt::Key_Right: vk = 0x27; break;
      case Qt::Key_Down: vk = 0x28; break;
      case Qt::Key_Insert: vk = 0x2D; break;
      case Qt::Key_Delete: vk = 0x2E; break;
      case Qt::Key_Semicolon: case Qt::Key_Colon: vk = 0xBA; break;
      case Qt::Key_Equal: case Qt::Key_Plus: vk = 0xBB; break;
      case Qt::Key_Comma: case Qt::Key_Less: vk = 0xBC; break;
      case Qt::Key_Minus: case Qt::Key_Underscore: vk = 0xBD; break;
      case Qt::Key_Period: case Qt::Key_Greater: vk = 0xBE; break;
      case Qt::Key_Slash: case Qt::Key_Question: vk = 0xBF; break;
      case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: vk = 0xC0; break;
      case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: vk = 0xDB; break;
      case Qt::Key_Backslash: case Qt::Key_Bar: vk = 0xDC; break;
      case Qt::Key_BracketRight: case Qt::Key_BraceRight: vk = 0xDD; break;
      case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: vk = 0xDE; break;
      // Returns before the modifiers are added, so a key without a code gives exactly 0 even with
      // Ctrl held, and callers can test for 0.
      default: return 0;
    }
  }
  platform::ide::TShortCut shortcut = static_cast<platform::ide::TShortCut>(vk);
  // Each modifier sets its own bit beside the code: Ctrl+Shift+A is 0x41 | scShift | scCtrl. Other
  // modifiers, such as the keypad flag, are dropped.
  if (modifiers & Qt::ShiftModifier) shortcut |= platform::ide::scShift;
  if (modifiers & Qt::ControlModifier) shortcut |= platform::ide::scCtrl;
  if (modifiers & Qt::AltModifier) shortcut |= platform::ide::scAlt;
  return shortcut;
}

}  // namespace extension::qt
