#pragma once
// Qt's keys as the IDE's shortcut values: one converter for the host's key
// bindings and the shortcuts page's hot-key controls.

#include <QtCore/qnamespace.h>

#include "platform/ide/types.h"

namespace extension::qt {

// Qt's key and modifiers as a shortcut value (virtual-key code in the low
// byte, Shift, Ctrl, Alt bits); 0 for a key without one and for a modifier
// alone.
platform::ide::TShortCut QtKeyToShortCut(int key, Qt::KeyboardModifiers modifiers);

}  // namespace extension::qt
