#pragma once
// The extension's logging: a record, a process-wide level filter and one
// installable sink. Without a sink nothing happens; below the level nothing
// is formatted. Format strings use {} placeholders.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace extension::base {

enum class TLogLevel : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "Off", "Error", "Warn", "Info", "Debug", "Trace".
std::string_view LogLevelName(TLogLevel level);

struct TLogRecord {
  std::string Name;    // the category ("JsonRpc", "Main", ...)
  std::string Target;  // always empty in this system
  TLogLevel Level = TLogLevel::Info;
  std::string Message;
  uint32_t ThreadId = 0;
  std::chrono::system_clock::time_point TimeStamp;
  const std::exception* Exception = nullptr;  // not owned; valid during the sink call only
};

using TLogSink = std::function<void(const TLogRecord&)>;

// Initially Info. Changed by the host's main thread; read by every thread.
extern std::atomic<TLogLevel> GlobalLogLevel;

// Installs `sink` (null: none), replacing the previous one.
void SetLogSink(std::shared_ptr<const TLogSink> sink);
std::shared_ptr<const TLogSink> GetLogSink();
// Uninstalls `sink` only when it is still the installed one.
void ClearLogSink(const std::shared_ptr<const TLogSink>& sink);

// Builds a record (calling thread, local time now) and hands it to the sink
// on the calling thread; without a sink, does nothing. Does not look at
// GlobalLogLevel.
void WriteLog(std::string_view name, TLogLevel level, std::string message, const std::exception* exception = nullptr);

inline bool LogLevelEnabled(TLogLevel level) {
  return static_cast<uint8_t>(GlobalLogLevel.load(std::memory_order_relaxed)) >= static_cast<uint8_t>(level);
}

template <class... A>
void LogFormatted(std::string_view name, TLogLevel level, fmt::format_string<A...> format, A&&... args) {
  if (LogLevelEnabled(level)) WriteLog(name, level, fmt::format(format, std::forward<A>(args)...));
}

template <class... A>
void LogError(std::string_view name, fmt::format_string<A...> format, A&&... args) {
  LogFormatted(name, TLogLevel::Error, format, std::forward<A>(args)...);
}
template <class... A>
void LogError(std::string_view name, const std::exception& exception, fmt::format_string<A...> format, A&&... args) {
  if (LogLevelEnabled(TLogLevel::Error)) {
    WriteLog(name, TLogLevel::Error, fmt::format(format, std::forward<A>(args)...), &exception);
  }
}
template <class... A>
void LogDebug(std::string_view name, fmt::format_string<A...> format, A&&... args) {
  LogFormatted(name, TLogLevel::Debug, format, std::forward<A>(args)...);
}
template <class... A>
void LogTrace(std::string_view name, fmt::format_string<A...> format, A&&... args) {
  LogFormatted(name, TLogLevel::Trace, format, std::forward<A>(args)...);
}

// One log line without its line end: local time "hh:nn:ss", then
// "%s %-5s %s: %s" of time, level name, category and message.
std::string FormatLogRecord(const TLogRecord& record);

}  // namespace extension::base
