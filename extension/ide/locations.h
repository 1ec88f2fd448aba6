#pragma once
// Where the extension keeps its per-user state: one folder below the local
// application-data folder (the XDG data folder here) with the settings, the
// update schedule and downloads, the window placement, the logs and the
// rendered documentation page. Every path is built anew on each call;
// nothing is created here.

#include <string>

namespace extension::ide {

class TLocations {
 public:
  TLocations() = delete;
  // GetLocalAppDataDir() + "Tarnwell/Lumenar/6.0/"; the relative folder
  // alone when the local application-data folder cannot be determined.
  static std::string DataDir();
  static std::string StartPagePath();       // DataDir + "Start.html"
  static std::string LogsDir();             // DataDir + "Logs/"
  static std::string ServerLogPath();       // LogsDir + "lumenar-server.log"
  static std::string ClientLogPath();       // LogsDir + "lumenar-client.log"
  static std::string SettingsPath();        // DataDir + "Settings.ini"
  static std::string UpdateSchedulePath();  // DataDir + "UpdateSchedule.ini"
  static std::string UpdatesDir();          // DataDir + "Updates", no trailing delimiter
  static std::string LastRunPath();         // DataDir + "LastRun.ini"
};

}  // namespace extension::ide
