#pragma once
// Structured logging by target ("korvex_parser", "lumenar::cli", ...): a
// record is a level, a target, a message and named fields, printed after the
// message as name=value. Records go to the installed sinks (log_sinks.h),
// each behind its own filter. Light header: fmt core only.

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace support::log {

enum class Level : uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level);  // "trace" .. "error", "off"

// A named value of a record. Holds a reference to the value, formatted with
// its fmt display form only when the record is written, so a disabled
// record formats nothing.
class Field {
 public:
  template <class T>
  Field(std::string_view name, const T& value)
      : name_(name), value_(&value), format_(&format_value<T>) {}

  std::string_view name() const { return name_; }
  void format_to(std::string& out) const { format_(out, value_); }

 private:
  template <class T>
  static void format_value(std::string& out, const void* value) {
    fmt::format_to(std::back_inserter(out), "{}", *static_cast<const T*>(value));
  }

  std::string_view name_;
  const void* value_;
  void (*format_)(std::string&, const void*);
};

using Fields = std::initializer_list<Field>;

// True when some sink (or a Capture) would take a record of this target and
// level. Cheap enough to call on hot paths: targets every sink switches off
// cost a few comparisons.
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message,
           std::span<const Field> fields = {});

// Process-wide thresholds that apply before the sinks' own filters (default:
// everything passes). Tests and tools use them to silence a subsystem.
void set_level(Level level);
Level level();
void set_target_level(std::string_view target, Level level);

template <class... A>
void log(std::string_view target, Level lvl, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, lvl)) write(target, lvl, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void log(std::string_view target, Level lvl, Fields fields, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, lvl))
    write(target, lvl, fmt::format(f, std::forward<A>(a)...), std::span<const Field>(fields.begin(), fields.size()));
}

// log::warn(target, "text {}", x) or, with fields,
// log::warn(target, {{"error", e}, {"path", p}}, "text {}", x).
#define SUPPORT_LOG_LEVEL_FN(name, lvl)                                                 \
  template <class... A>                                                                 \
  void name(std::string_view t, fmt::format_string<A...> f, A&&... a) {                 \
    log(t, lvl, f, std::forward<A>(a)...);                                              \
  }                                                                                     \
  template <class... A>                                                                 \
  void name(std::string_view t, Fields fields, fmt::format_string<A...> f, A&&... a) {  \
    log(t, lvl, fields, f, std::forward<A>(a)...);                                      \
  }
SUPPORT_LOG_LEVEL_FN(trace, Level::Trace)
SUPPORT_LOG_LEVEL_FN(debug, Level::Debug)
SUPPORT_LOG_LEVEL_FN(info, Level::Info)
SUPPORT_LOG_LEVEL_FN(warn, Level::Warn)
SUPPORT_LOG_LEVEL_FN(error, Level::Error)
#undef SUPPORT_LOG_LEVEL_FN

struct Record {
  std::string target;
  Level level;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;  // name, value
};

// Test sink: while alive, every record of every target and level is kept
// (thresholds and sink filters are bypassed).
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
