#pragma once
// Where records go: sinks, each behind its own filter, installed once per
// process by the program's set-up (tests use Capture instead). Until a
// program installs its own, records of level warn and above go to standard
// error.

#include <cstddef>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log/log.h"

namespace support::log {

// A level for all targets, with overrides for target prefixes. A prefix
// covers the target itself and every "prefix::..." below it; the longest
// matching prefix wins.
class Filter {
 public:
  Filter() = default;
  explicit Filter(Level level) : level_(level), lowest_(level) {}

  Filter& set(std::string_view target_prefix, Level level);
  bool allows(std::string_view target, Level level) const;
  Level level_for(std::string_view target) const;

  Level level() const { return level_; }
  const std::vector<std::pair<std::string, Level>>& overrides() const { return overrides_; }

 private:
  Level level_ = Level::Trace;
  Level lowest_ = Level::Trace;  // the lowest threshold of any target
  std::vector<std::pair<std::string, Level>> overrides_;
};

// True when `target` is `prefix` or lies below it ("prefix::...").
bool target_in(std::string_view target, std::string_view prefix);

struct FieldText {
  std::string_view name;
  std::string value;
};

struct RecordView {
  std::string_view target;
  Level level;
  std::string_view message;
  std::span<const FieldText> fields;
};

class Sink {
 public:
  explicit Sink(Filter filter) : filter_(std::move(filter)) {}
  virtual ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  const Filter& filter() const { return filter_; }
  // Called from any thread, only for records the filter lets through.
  virtual void write(const RecordView& record) = 0;

 private:
  Filter filter_;
};

// "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view padded_level(Level level);
// The console line: level, blank, message, then " name=value" per field;
// with `colour`, the level in its ANSI colour. Ends with a line end; a line
// break inside the message or a value (LF, CR LF or CR) continues the
// record on a line indented by four spaces.
std::string console_line(const RecordView& record, bool colour);
// The file line: "HH:MM:SS LEVEL target: message name=value", local time of
// day ("<unknown time>" when it cannot be had). Ends with a line end;
// continuation lines as on the console, so every line that does not start
// with a blank starts a record.
std::string file_line(const RecordView& record, std::time_t when);

// Standard error, one write per line.
std::shared_ptr<Sink> make_console_sink(Filter filter, bool colour);

// Whether what is written to `fd` may carry colour codes: it is a terminal,
// and TERM does not say "dumb" (such a terminal shows the codes as text).
bool colour_terminal(int fd);

// Appends lines to an open file through one writer thread fed by a bounded
// queue. A line that arrives while the queue is full is dropped: the
// emitting thread never waits for the disk.
class FileSink final : public Sink {
 public:
  static constexpr size_t kDefaultCapacity = 128000;

  // Takes over `fd` (opened for appending) and starts the writer thread.
  FileSink(int fd, Filter filter, size_t capacity = kDefaultCapacity);
  ~FileSink() override;

  void write(const RecordView& record) override;

  // Asks the writer to write out what is queued and end, waiting at most
  // `wait_ms` for that. Later records are dropped. Idempotent.
  void stop(int wait_ms = 1000);
  // Lines dropped because the queue was full (or after stop).
  size_t dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Replaces every sink (the default one included) with `sinks`. Capture
// sinks stay attached.
void install(std::vector<std::shared_ptr<Sink>> sinks);
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

}  // namespace support::log
