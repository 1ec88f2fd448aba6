/*
 * Copies a window's bounds and state between the struct and five integer keys of one INI section.
 */
#include "extension/commands/window_placement.h"

namespace extension::commands {

bool TWindowPlacementInfo::LoadFromIni(const support::ini::IniFile& ini, std::string_view section) {
  // Returns before any field is assigned, so the caller's values survive a missing section.
  if (!ini.section_exists(section)) return false;
  Left = ini.read_integer(section, "Left", 0);
  Top = ini.read_integer(section, "Top", 0);
  Width = ini.read_integer(section, "Width", 0);
  Height = ini.read_integer(section, "Height", 0);
  WindowState = ini.read_integer(section, "WindowState", 0);
  return true;
}

support::Status TWindowPlacementInfo::SaveToIni(support::ini::IniFile& ini, std::string_view section) const {
  for (auto [key, value] : {std::pair<std::string_view, int32_t>{"Left", Left}, {"Top", Top}, {"Width", Width},
                            {"Height", Height}, {"WindowState", WindowState}}) {
    // Stops at the first failing key; keys written before it stay changed in the INI object.
    if (auto s = ini.write_integer(section, key, value); !s.ok()) return s;
  }
  return {};
}

}  // namespace extension::commands
