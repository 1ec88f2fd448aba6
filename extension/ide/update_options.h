#pragma once
// The update settings: automatic checks and downloads, section "Update" of
// Settings.ini.

#include "support/ini/ini.h"

namespace extension::ide {

struct TUpdateOptions {
  // When false, automatic checks run but never show the update window.
  bool AutoCheck = true;
  // Passed to the server with every check.
  bool AutoDownload = true;

  static bool Equals(const TUpdateOptions& a, const TUpdateOptions& b) {
    return a.AutoCheck == b.AutoCheck && a.AutoDownload == b.AutoDownload;
  }
  bool operator==(const TUpdateOptions&) const = default;

  // Booleans as integers (other than 0 is true), True when missing or unreadable.
  void LoadFromIni(const support::ini::IniFile& ini);
  // Writes "AutoCheck" and "AutoDownload" as 1 or 0.
  void SaveToIni(support::ini::IniFile& ini) const;
};

}  // namespace extension::ide
