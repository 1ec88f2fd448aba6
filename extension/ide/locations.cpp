/*
 * Derives each path from DataDir by plain joining, so a change to that folder moves the settings,
 * logs and updates together.
 */
#include "extension/ide/locations.h"

#include "extension/base/utils.h"

namespace extension::ide {

// No delimiter is inserted after the base folder, so GetLocalAppDataDir has to end its result with
// one unless it is empty.
std::string TLocations::DataDir() { return base::GetLocalAppDataDir() + "Tarnwell/Lumenar/6.0/"; }
std::string TLocations::StartPagePath() { return DataDir() + "Start.html"; }
std::string TLocations::LogsDir() { return DataDir() + "Logs/"; }
std::string TLocations::ServerLogPath() { return LogsDir() + "lumenar-server.log"; }
std::string TLocations::ClientLogPath() { return LogsDir() + "lumenar-client.log"; }
std::string TLocations::SettingsPath() { return DataDir() + "Settings.ini"; }
std::string TLocations::UpdateSchedulePath() { return DataDir() + "UpdateSchedule.ini"; }
std::string TLocations::UpdatesDir() { return DataDir() + "Updates"; }
std::string TLocations::LastRunPath() { return DataDir() + "LastRun.ini"; }

}  // namespace extension::ide
