#pragma once
// The IDE's dark theme as a Qt palette: the host shows its windows, and so
// the extension's, in it; the extension's tests check their colours
// against it.

#include <QPalette>

namespace extension::qt {

QPalette DarkThemePalette();

}  // namespace extension::qt
