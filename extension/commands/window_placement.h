#pragma once
// Where a form was: its normal bounds and whether it was maximized, kept
// in a section of an INI file (LastRun.ini) between sessions.

#include <cstdint>
#include <string_view>

#include "support/error/error.h"
#include "support/ini/ini.h"

namespace extension::commands {

struct TWindowPlacementInfo {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t WindowState = 0;  // 0 normal, 2 maximized

  // False when the section does not exist; otherwise the five keys, each
  // 0 when missing or unreadable.
  bool LoadFromIni(const support::ini::IniFile& ini, std::string_view section);
  support::Status SaveToIni(support::ini::IniFile& ini, std::string_view section) const;
  bool operator==(const TWindowPlacementInfo&) const = default;
};

}  // namespace extension::commands
