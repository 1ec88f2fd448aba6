#pragma once
// What the Qt host knows for the system-information block: its screens
// and the X server's keyboard layout.

#include <string>

#include "extension/ide/system_info.h"

namespace extension::qt {

class TQtSystemInfoHost final : public ide::ISystemInfoHost {
 public:
  // The primary screen's logical dots per inch; 96 without a screen.
  int PixelsPerInch() const override;
  int MonitorCount() const override;
  // The layout of the X server's keyboard rules (the root window's
  // _XKB_RULES_NAMES: rules, model, layout, ...); "" off X.
  std::string KeyboardLayoutName() const override;
};

}  // namespace extension::qt
