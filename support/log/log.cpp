/*
 * Hands log records to the installed sinks and decides beforehand, without a lock, whether a
 * record would reach one. One shared State holds the sink list and two filters: the union of the
 * sinks' own and the process-wide one. A change takes the mutex, builds a new list or filter and
 * publishes it, so readers go on with the old one undisturbed. Capturing sinks bypass both filters
 * and are counted, which makes enabled() accept every real level while one lives.
 */
#include "support/log/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "support/log/log_sinks.h"

namespace support::log {
namespace {

// Levels compare by their order in the enum, so a threshold of Off stops every record. A record of
// level Off needs its own test, since Off >= Off would pass.
bool level_passes(Level record, Level threshold) { return record != Level::Off && record >= threshold; }

struct SinkEntry {
  std::shared_ptr<Sink> sink;
  bool capture = false;  // takes every record, whatever the thresholds say
};
using SinkList = std::vector<SinkEntry>;

// The mutex guards the list and all_filters; the atomics are also stored under it, so changes
// never overlap.
struct State {
  std::mutex mu;
  std::shared_ptr<const SinkList> sinks;
  // What enabled() reads without a lock: the union of the sinks' filters
  // and the process-wide thresholds. Replaced wholesale on change and never
  // freed (changes are rare: set-up and tests only).
  std::atomic<const Filter*> sink_union{nullptr};
  std::atomic<const Filter*> global{nullptr};
  std::vector<std::unique_ptr<const Filter>> all_filters;  // keeps every version alive
  std::atomic<int> captures{0};

  // Fills both filter slots, which is why enabled() can dereference them without a null check.
  State() {
    auto list = std::make_shared<SinkList>();
    list->push_back({make_console_sink(Filter(Level::Warn), colour_terminal(STDERR_FILENO)), false});
    publish_sinks(std::move(list));
    publish(global, std::make_unique<Filter>(Level::Trace));
  }

  // Callers hold `mu` (or are the constructor).
  void publish(std::atomic<const Filter*>& slot, std::unique_ptr<Filter> f) {
    // The release store pairs with the acquire loads in enabled() and write(): whoever sees the
    // pointer also sees the finished filter.
    slot.store(f.get(), std::memory_order_release);
    all_filters.push_back(std::move(f));
  }

  void publish_sinks(std::shared_ptr<const SinkList> list) {
    // A record passes the union when some sink's filter lets it through.
    // Every prefix of any sink gets, in the union, the lowest threshold any
    // sink applies to it; a target's longest matching prefix then gives
    // exactly the lowest threshold of all sinks.
    auto u = std::make_unique<Filter>(Level::Off);
    // Off is the highest level, so it is the neutral start for min; with no ordinary sink the
    // union stays Off and refuses everything.
    Level lowest = Level::Off;
    for (const SinkEntry& e : *list)
      if (!e.capture) lowest = std::min(lowest, e.sink->filter().level());
    *u = Filter(lowest);
    for (const SinkEntry& e : *list) {
      if (e.capture) continue;
      for (const auto& [prefix, _] : e.sink->filter().overrides()) {
        // With one sink at Warn but "db" at Error, and another at Info, "db" gets Info here: the
        // second sink still wants those records.
        Level l = Level::Off;
        for (const SinkEntry& o : *list)
          if (!o.capture) l = std::min(l, o.sink->filter().level_for(prefix));
        u->set(prefix, l);
      }
    }
    sinks = std::move(list);
    publish(sink_union, std::move(u));
  }
};

State& state() {
  static State* s = new State();  // never destroyed: logging may run during exit
  return *s;
}

// Copies each record into owned strings, because a RecordView only refers to the caller's data. It
// has its own mutex since sinks are called without the State lock held.
class CaptureSink final : public Sink {
 public:
  CaptureSink() : Sink(Filter(Level::Trace)) {}

  void write(const RecordView& r) override {
    Record rec{std::string(r.target), r.level, std::string(r.message), {}};
    for (const FieldText& f : r.fields) rec.fields.emplace_back(std::string(f.name), f.value);
    std::lock_guard lock(mu_);
    records_.push_back(std::move(rec));
  }
  std::vector<Record> snapshot() {
    std::lock_guard lock(mu_);
    return records_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    records_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<Record> records_;
};

// Edits a copy of the list, as a write() in progress may still be walking the old one. The edit
// runs with the mutex held, so it must not log or change sinks itself, or it would deadlock.
void change_sinks(const std::function<void(SinkList&)>& edit) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto next = std::make_shared<SinkList>(*s.sinks);
  edit(*next);
  s.publish_sinks(std::move(next));
}

}  // namespace

// The "::" test keeps prefix "a" from covering "ab", while "a::b" is covered.
bool target_in(std::string_view target, std::string_view prefix) {
  return target.size() >= prefix.size() && target.compare(0, prefix.size(), prefix) == 0 &&
         (target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::");
}

Filter& Filter::set(std::string_view target_prefix, Level level) {
  auto it = std::find_if(overrides_.begin(), overrides_.end(),
                         [&](const auto& e) { return e.first == target_prefix; });
  if (it != overrides_.end()) {
    it->second = level;
  } else {
    overrides_.emplace_back(std::string(target_prefix), level);
  }
  // Worked out afresh, because replacing an override can raise the lowest threshold as well as
  // lower it.
  lowest_ = level_;
  for (const auto& [_, l] : overrides_) lowest_ = std::min(lowest_, l);
  return *this;
}

Level Filter::level_for(std::string_view target) const {
  Level threshold = level_;
  size_t best = 0;
  for (const auto& [prefix, l] : overrides_) {
    // With "a" at Warn and "a::b" at Debug, target "a::b::c" gets Debug in either order of the
    // overrides. The >= lets an empty prefix count while best is still 0.
    if (prefix.size() >= best && target_in(target, prefix)) {
      best = prefix.size();
      threshold = l;
    }
  }
  return threshold;
}

bool Filter::allows(std::string_view target, Level level) const {
  // Most records fail on the level alone.
  if (level == Level::Off || level < lowest_) return false;
  // Without overrides lowest_ equals level_, so the test above has already decided.
  if (overrides_.empty()) return true;
  return level_passes(level, level_for(target));
}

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
  // Relaxed is enough: nothing else is read on the strength of this count, and write() fetches the
  // list under the mutex.
  if (s.captures.load(std::memory_order_relaxed) > 0) return true;
  return s.sink_union.load(std::memory_order_acquire)->allows(target, level) &&
         s.global.load(std::memory_order_acquire)->allows(target, level);
}

void write(std::string_view target, Level level, std::string_view message, std::span<const Field> fields) {
  State& s = state();
  // The copied pointer keeps the sinks alive after unlocking, so a slow sink does not hold up
  // other threads and one removed meanwhile can still finish.
  std::shared_ptr<const SinkList> list;
  {
    std::lock_guard lock(s.mu);
    list = s.sinks;
  }
  std::vector<FieldText> texts;
  texts.reserve(fields.size());
  // Field values are formatted once and shared by all sinks as views that last only for this call.
  for (const Field& f : fields) {
    FieldText t{f.name(), {}};
    f.format_to(t.value);
    texts.push_back(std::move(t));
  }
  const RecordView record{target, level, message, texts};
  // The filters are applied again here, since enabled() only says that some sink may want the
  // record, not which.
  const bool global_ok = s.global.load(std::memory_order_acquire)->allows(target, level);
  for (const SinkEntry& e : *list) {
    if (e.capture || (global_ok && e.sink->filter().allows(target, level))) e.sink->write(record);
  }
}

void set_level(Level level) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto next = std::make_unique<Filter>(*s.global.load());
  Filter replaced(level);
  // A Filter's base level is fixed at construction, so a new one is built and the target overrides
  // set earlier are carried over.
  for (const auto& [t, l] : next->overrides()) replaced.set(t, l);
  *next = std::move(replaced);
  s.publish(s.global, std::move(next));
}

Level level() { return state().global.load()->level(); }

void set_target_level(std::string_view target, Level level) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto next = std::make_unique<Filter>(*s.global.load());
  next->set(target, level);
  s.publish(s.global, std::move(next));
}

void install(std::vector<std::shared_ptr<Sink>> sinks) {
  // Dropping the old sinks and adding the new ones is a single published change, so no record
  // meets an empty list in between.
  change_sinks([&](SinkList& list) {
    std::erase_if(list, [](const SinkEntry& e) { return !e.capture; });
    for (auto& sink : sinks) list.push_back({std::move(sink), false});
  });
}

void add_sink(std::shared_ptr<Sink> sink) {
  change_sinks([&](SinkList& list) { list.push_back({std::move(sink), false}); });
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  change_sinks([&](SinkList& list) {
    std::erase_if(list, [&](const SinkEntry& e) { return e.sink == sink; });
  });
}

struct Capture::Impl {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

Capture::Capture() : impl_(new Impl) {
  change_sinks([&](SinkList& list) { list.push_back({impl_->sink, true}); });
  // Counted only once the sink is listed, so records let through by the count find it there; the
  // destructor undoes the two steps in reverse.
  state().captures.fetch_add(1);
}

Capture::~Capture() {
  state().captures.fetch_sub(1);
  // A write() that fetched the list earlier shares ownership of the sink, so it stays valid after
  // impl_ is deleted.
  remove_sink(impl_->sink);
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
  // Searches a snapshot, so records arriving meanwhile are not seen; an empty part matches as soon
  // as there is one record.
  for (auto& r : records())
    if (r.message.find(part) != std::string::npos) return true;
  return false;
}

void Capture::clear() { impl_->sink->clear(); }

}  // namespace support::log
