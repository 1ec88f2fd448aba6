#include "extension/ide/update_schedule.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "support/ini/ini.h"

namespace extension::ide {

namespace {

constexpr std::string_view kScheduleSection = "UpdateSchedule";
constexpr int64_t kScheduleMsPerDay = 86400000;

// Two or four digits at a 1-based position; -1 when any is not a digit.
int schedule_digits(std::string_view text, size_t position, size_t count) {
  int value = 0;
  for (size_t i = position - 1; i < position - 1 + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

void schedule_write(support::ini::IniFile& ini, std::string_view key, std::string_view value) {
  auto status = ini.write_string(kScheduleSection, key, value);
  if (!status.ok()) throw base::EInOutError(status.error().message());
}

std::string schedule_file_dir(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

base::TDateTime EncodeDateTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                               unsigned second) {
  const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  const double days = static_cast<double>(date.time_since_epoch().count()) + base::kUnixEpochDateTime;
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

base::TDateTime LocalDateTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  const base::TDateTime whole = EncodeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                               static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                                               static_cast<unsigned>(local.tm_min),
                                               static_cast<unsigned>(std::min(local.tm_sec, 59)));
  return whole + static_cast<double>(ms - static_cast<int64_t>(seconds) * 1000) / kScheduleMsPerDay;
}

std::string FormatScheduleTime(base::TDateTime time) {
  if (time == 0 || !std::isfinite(time)) return {};
  static const double kFirst = EncodeDateTime(1, 1, 1);
  static const double kEnd = EncodeDateTime(9999, 12, 31) + 1;
  if (time < kFirst || time >= kEnd) return {};
  // Whole milliseconds first, so that 0.9999999 of a second is not shown as
  // the second before.
  const int64_t total_ms = std::llround((time - base::kUnixEpochDateTime) * kScheduleMsPerDay);
  const int64_t day_ms = ((total_ms % kScheduleMsPerDay) + kScheduleMsPerDay) % kScheduleMsPerDay;
  const int64_t days = (total_ms - day_ms) / kScheduleMsPerDay;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  const int64_t seconds = day_ms / 1000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), seconds / 3600,
                     seconds / 60 % 60, seconds % 60);
}

base::TDateTime ParseScheduleTime(std::string_view text) {
  if (text.size() < 19) return 0;
  const int year = schedule_digits(text, 1, 4);
  const int month = schedule_digits(text, 6, 2);
  const int day = schedule_digits(text, 9, 2);
  const int hour = schedule_digits(text, 12, 2);
  const int minute = schedule_digits(text, 15, 2);
  const int second = schedule_digits(text, 18, 2);
  if (year < 1 || month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return 0;
  return EncodeDateTime(year, static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(hour),
                        static_cast<unsigned>(minute), static_cast<unsigned>(second));
}

TUpdateSchedule LoadUpdateSchedule(const std::string& file_name) {
  TUpdateSchedule schedule;
  auto read = support::ini::read_ini_file(file_name);
  if (!read.ok()) {
    base::LogError("Main", "{}", read.error().message());
    return schedule;
  }
  const support::ini::IniFile& ini = *read;
  schedule.LastCheckTime = ParseScheduleTime(ini.read_string(kScheduleSection, "LastCheckTime", ""));
  schedule.NextCheckTime = ParseScheduleTime(ini.read_string(kScheduleSection, "NextCheckTime", ""));
  schedule.LastRemindedVersion = ini.read_string(kScheduleSection, "LastRemindedVersion", "");
  schedule.RemindCount = ini.read_integer(kScheduleSection, "RemindCount", 0);
  return schedule;
}

void SaveUpdateSchedule(const std::string& file_name, const TUpdateSchedule& schedule) {
  if (const std::string dir = schedule_file_dir(file_name); !dir.empty()) base::EnsureDirectory(dir);
  auto read = support::ini::read_ini_file(file_name);
  if (!read.ok()) throw base::EInOutError(read.error().message());
  support::ini::IniFile ini = std::move(*read);
  schedule_write(ini, "LastCheckTime", FormatScheduleTime(schedule.LastCheckTime));
  schedule_write(ini, "NextCheckTime", FormatScheduleTime(schedule.NextCheckTime));
  schedule_write(ini, "LastRemindedVersion", schedule.LastRemindedVersion);
  auto count = ini.write_integer(kScheduleSection, "RemindCount", schedule.RemindCount);
  if (!count.ok()) throw base::EInOutError(count.error().message());
  auto written = support::ini::write_ini_file(file_name, ini);
  if (!written.ok()) {
    const auto& error = written.error();
    throw base::EInOutError(error.causes().empty() ? error.message()
                                                   : fmt::format("{}: {}", error.message(), error.causes().front()));
  }
}

}  // namespace extension::ide
