#pragma once
// Helpers shared by this folder's tests: a log sink that keeps every record,
// and a bounded wait for a condition.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/log.h"

namespace jsonrpc_test {

// JSON text as the extension's writer puts it on the wire, where "/" is
// always escaped: the expected texts of the tests are written with plain
// slashes.
inline std::string Wire(std::string text) {
  for (size_t at = 0; (at = text.find('/', at)) != std::string::npos; at += 2) text.insert(at, 1, '\\');
  return text;
}

// Waits until `done` holds, at most `timeout_ms`; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Installs itself as the log sink (at `level`) while it lives. Threads that
// still log afterwards write into the shared state, never into a freed one.
class LogCapture {
 public:
  struct Line {
    extension::base::TLogLevel Level;
    std::string Name;
    std::string Message;
  };

  explicit LogCapture(extension::base::TLogLevel level = extension::base::TLogLevel::Trace)
      : state_(std::make_shared<State>()), old_level_(extension::base::GlobalLogLevel.load()) {
    std::shared_ptr<State> state = state_;
    sink_ = std::make_shared<const extension::base::TLogSink>([state](const extension::base::TLogRecord& r) {
      std::lock_guard lock(state->mutex);
      state->lines.push_back(Line{r.Level, r.Name, r.Message});
    });
    extension::base::GlobalLogLevel = level;
    extension::base::SetLogSink(sink_);
  }
  ~LogCapture() {
    extension::base::ClearLogSink(sink_);
    extension::base::GlobalLogLevel = old_level_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  // The messages logged at exactly `level`.
  std::vector<std::string> Messages(extension::base::TLogLevel level) const {
    std::vector<std::string> out;
    for (const Line& line : Lines()) {
      if (line.Level == level) out.push_back(line.Message);
    }
    return out;
  }
  bool Has(extension::base::TLogLevel level, const std::string& message) const {
    for (const Line& line : Lines()) {
      if (line.Level == level && line.Message == message) return true;
    }
    return false;
  }
  bool WaitFor(extension::base::TLogLevel level, const std::string& message, int timeout_ms = 20000) const {
    return WaitUntil([&] { return Has(level, message); }, timeout_ms);
  }
  void Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Line> lines;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<const extension::base::TLogSink> sink_;
  extension::base::TLogLevel old_level_;
};

}  // namespace jsonrpc_test
