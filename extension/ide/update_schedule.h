#pragma once
// When the extension last looked for a release and how often the user put
// the offered one off: UpdateSchedule.ini, section "UpdateSchedule". Times
// are local times as days since 1899-12-30 (extension/base's TDateTime).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "extension/base/utils.h"

namespace extension::ide {

struct TUpdateSchedule {
  base::TDateTime LastCheckTime = 0;  // 0: never
  base::TDateTime NextCheckTime = 0;  // earliest reminder of the same version; 0: at once
  std::string LastRemindedVersion;    // the version last put off with "Remind Me Later"
  int32_t RemindCount = 0;            // how often that version was put off, at most 3
  bool operator==(const TUpdateSchedule&) const = default;
};

// "yyyy-mm-ddThh:nn:ss" (seconds truncated); 0, and a time outside the
// years 1 to 9999, as "".
std::string FormatScheduleTime(base::TDateTime time);
// Read from fixed positions (year 1-4, month 6-7, day 9-10, hour 12-13,
// minute 15-16, second 18-19); a value that is shorter, holds anything but
// digits there or is no valid date and time reads as 0.
base::TDateTime ParseScheduleTime(std::string_view text);

// The schedule in the file; zeros when it is missing. A file that cannot be
// read is logged and gives zeros too.
TUpdateSchedule LoadUpdateSchedule(const std::string& file_name);
// Creates the folder and writes the four keys (other lines of the file
// stay); EInOutError when the folder or the file cannot be written, or the
// existing file cannot be read.
void SaveUpdateSchedule(const std::string& file_name, const TUpdateSchedule& schedule);

// A calendar date and time as a TDateTime (no checks: callers pass valid
// values).
base::TDateTime EncodeDateTime(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                               unsigned second = 0);
// A point in time as the local TDateTime of this machine's time zone.
base::TDateTime LocalDateTime(std::chrono::system_clock::time_point time);
inline base::TDateTime LocalNow() { return LocalDateTime(std::chrono::system_clock::now()); }

}  // namespace extension::ide
