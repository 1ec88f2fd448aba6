#include "support/log/log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "support/log/log_sinks.h"

namespace support::log {
namespace {

spdlog::level::level_enum to_spd(Level l) {
  switch (l) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

Level from_spd(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    default: return Level::Off;
  }
}

struct State {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  // Per-target thresholds, replaced wholesale on change and never freed,
  // so enabled() reads them without a lock (changes are rare: set-up only).
  using TargetLevels = std::vector<std::pair<std::string, Level>>;
  std::atomic<const TargetLevels*> target_levels{nullptr};
  std::vector<std::unique_ptr<const TargetLevels>> all_target_levels;  // keeps every version alive
  std::vector<spdlog::sink_ptr> sinks;
  spdlog::sink_ptr default_sink;
  std::atomic<Level> global{Level::Info};
  std::atomic<int> captures{0};

  State() {
    default_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    default_sink->set_level(spdlog::level::warn);
    sinks.push_back(default_sink);
  }

  // Callers hold `mu`.
  std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    auto it = loggers.find(target);
    if (it != loggers.end()) return it->second;
    auto lg = std::make_shared<spdlog::logger>(std::string(target), sinks.begin(), sinks.end());
    lg->set_level(spdlog::level::trace);
    loggers.emplace(std::string(target), lg);
    return lg;
  }

  void resync_sinks() {
    for (auto& [_, lg] : loggers) lg->sinks() = sinks;
  }
};

State& state() {
  static State* s = new State();  // never destroyed: logging may run during exit
  return *s;
}

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> snapshot() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records_.push_back(Record{std::string(msg.logger_name.data(), msg.logger_name.size()),
                             from_spd(msg.level), std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::Off: return "off";
  }
  return "off";
}

bool enabled(std::string_view target, Level level) {
  State& s = state();
  if (level == Level::Off) return false;
  if (s.captures.load(std::memory_order_relaxed) > 0) return true;
  Level threshold = s.global.load(std::memory_order_relaxed);
  if (const State::TargetLevels* levels = s.target_levels.load(std::memory_order_acquire)) {
    // Longest matching target prefix ("korvex::engine" covers "korvex::engine::x").
    size_t best = 0;
    for (const auto& [t, l] : *levels) {
      if (target.size() >= t.size() && target.substr(0, t.size()) == t && t.size() >= best &&
          (target.size() == t.size() || target.substr(t.size(), 2) == "::")) {
        best = t.size();
        threshold = l;
      }
    }
  }
  return level >= threshold;
}

void write(std::string_view target, Level level, std::string_view message) {
  State& s = state();
  std::shared_ptr<spdlog::logger> lg;
  {
    std::lock_guard lock(s.mu);
    lg = s.logger_for(target);
  }
  lg->log(to_spd(level), "{}", message);
}

void set_level(Level level) { state().global.store(level); }
Level level() { return state().global.load(); }

void set_target_level(std::string_view target, Level level) {
  State& s = state();
  std::lock_guard lock(s.mu);
  const State::TargetLevels* old = s.target_levels.load(std::memory_order_acquire);
  auto* next = old ? new State::TargetLevels(*old) : new State::TargetLevels();
  auto it = std::find_if(next->begin(), next->end(), [&](const auto& e) { return e.first == target; });
  if (it != next->end()) {
    it->second = level;
  } else {
    next->emplace_back(std::string(target), level);
  }
  s.all_target_levels.emplace_back(next);
  s.target_levels.store(next, std::memory_order_release);
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.sinks.push_back(std::move(sink));
  s.resync_sinks();
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
  s.resync_sinks();
}

void remove_default_sink() { remove_sink(state().default_sink); }

struct Capture::Impl {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

Capture::Capture() : impl_(new Impl) {
  state().captures.fetch_add(1);
  add_sink(impl_->sink);
}

Capture::~Capture() {
  remove_sink(impl_->sink);
  state().captures.fetch_sub(1);
  delete impl_;
}

std::vector<Record> Capture::records() const { return impl_->sink->snapshot(); }

std::vector<std::string> Capture::messages(Level level) const {
  std::vector<std::string> out;
  for (auto& r : records())
    if (r.level == level) out.push_back(r.message);
  return out;
}

bool Capture::contains(std::string_view part) const {
  for (auto& r : records())
    if (r.message.find(part) != std::string::npos) return true;
  return false;
}

void Capture::clear() { impl_->sink->clear(); }

}  // namespace support::log
