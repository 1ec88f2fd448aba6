/*
 * Keeps one process-wide sink and turns each WriteLog call into a record for it. WriteLog takes
 * its own reference through GetLogSink and calls the sink with the mutex released, so a sink can
 * be replaced while it runs. The pointer and its installed flag change together under the mutex.
 */
#include "extension/base/log.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace extension::base {

std::atomic<TLogLevel> GlobalLogLevel{TLogLevel::Info};

namespace {

struct LogSinkSlot {
  std::mutex m;
  std::shared_ptr<const TLogSink> sink;  // guarded by m
  std::atomic<bool> installed{false};    // lets calls without a sink skip the lock
};

// Never destroyed: a worker thread may still log while the process exits
// and destroys its static objects.
LogSinkSlot& log_sink_slot() {
  static LogSinkSlot* const slot = new LogSinkSlot();
  return *slot;
}

}  // namespace

std::string_view LogLevelName(TLogLevel level) {
  static constexpr std::string_view kNames[] = {"Off", "Error", "Warn", "Info", "Debug", "Trace"};
  const auto i = static_cast<size_t>(level);
  return i < std::size(kNames) ? kNames[i] : std::string_view("?");
}

void SetLogSink(std::shared_ptr<const TLogSink> sink) {
  auto& slot = log_sink_slot();
  // Outlives the lock, so a replaced sink whose last reference is here is destroyed after the
  // mutex is released; its destructor could otherwise deadlock by logging.
  std::shared_ptr<const TLogSink> old;
  {
    std::lock_guard lock(slot.m);
    old = std::exchange(slot.sink, std::move(sink));
    slot.installed.store(slot.sink != nullptr);
  }
}

std::shared_ptr<const TLogSink> GetLogSink() {
  auto& slot = log_sink_slot();
  if (!slot.installed.load()) return nullptr;
  std::lock_guard lock(slot.m);
  return slot.sink;
}

void ClearLogSink(const std::shared_ptr<const TLogSink>& sink) {
  auto& slot = log_sink_slot();
  // Declared before the lock so that it is destroyed after the unlock, as in SetLogSink.
  std::shared_ptr<const TLogSink> old;
  std::lock_guard lock(slot.m);
  if (slot.sink != sink) return;
  old = std::move(slot.sink);
  slot.sink = nullptr;
  slot.installed.store(false);
}

void WriteLog(std::string_view name, TLogLevel level, std::string message, const std::exception* exception) {
  auto sink = GetLogSink();
  // An empty std::function inside a non-null pointer would throw when called.
  if (!sink || !*sink) return;
  TLogRecord record;
  record.Name = std::string(name);
  record.Level = level;
  record.Message = std::move(message);
  // Asked once per thread: the system call would cost more than the rest.
  thread_local const uint32_t thread_id = static_cast<uint32_t>(::gettid());
  record.ThreadId = thread_id;
  record.TimeStamp = std::chrono::system_clock::now();
  record.Exception = exception;
  (*sink)(record);
}

std::string FormatLogRecord(const TLogRecord& record) {
  const std::time_t t = std::chrono::system_clock::to_time_t(record.TimeStamp);
  std::tm local{};
  localtime_r(&t, &local);
  // Gives, for example, "09:05:07 Warn  Main: text", with the level padded to five characters.
  // ThreadId and Exception are left out, so a sink that wants them must add them itself.
  return fmt::format("{:02}:{:02}:{:02} {:<5} {}: {}", local.tm_hour, local.tm_min, local.tm_sec,
                     LogLevelName(record.Level), record.Name, record.Message);
}

}  // namespace extension::base
