#pragma once
// Structured logging by target ("korvex::lexer", "lumenar::docgen", ...).
// Light header: spdlog stays inside log.cpp and log_sinks.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace support::log {

enum class Level : uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level);  // "trace" .. "error", "off"

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

// Global threshold (default Info) and per-target thresholds that override it.
void set_level(Level level);
Level level();
void set_target_level(std::string_view target, Level level);

template <class... A>
void log(std::string_view target, Level lvl, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, lvl)) write(target, lvl, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(t, Level::Trace, f, std::forward<A>(a)...); }
template <class... A>
void debug(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(t, Level::Debug, f, std::forward<A>(a)...); }
template <class... A>
void info(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(t, Level::Info, f, std::forward<A>(a)...); }
template <class... A>
void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(t, Level::Warn, f, std::forward<A>(a)...); }
template <class... A>
void error(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(t, Level::Error, f, std::forward<A>(a)...); }

struct Record {
  std::string target;
  Level level;
  std::string message;
};

// Test sink: while alive, every record of every target and level is kept
// (thresholds are lowered to Trace and restored afterwards).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // Records of one level, messages only.
  std::vector<std::string> messages(Level level) const;
  bool contains(std::string_view message_part) const;
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace support::log
