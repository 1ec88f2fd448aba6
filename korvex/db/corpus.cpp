#include "korvex/db/corpus.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <queue>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/query_table.h"
#include "korvex/engine/unwind.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

namespace {

// Query threads may recurse deeply along uses chains.
constexpr size_t kQueryThreadStack = size_t{256} << 20;

// The folders under `dir` (itself included): those holding at least one
// unit, and the others (include files may sit there).
struct CorpusDirs {
  std::vector<std::string> with_units;
  std::vector<std::string> without_units;
};

void collect_dirs(RootDatabase& db, const std::string& dir, CorpusDirs& out, int depth) {
  auto listing = db.file_system().list_dir(dir);
  if (!listing || depth > 64) return;
  (build_directory_unit_map(dir, *listing).empty() ? out.without_units : out.with_units).push_back(dir);
  for (const platform::fs::DirEntry& e : *listing)
    if (e.kind == platform::fs::EntryKind::Directory) collect_dirs(db, join_in_directory(dir, e.name), out, depth + 1);
}

// The corpus as one program project whose unit search path is every folder
// with units and then every other folder, so that its units and include
// files are found as a project finds them. The program's text is set, not
// written to disk.
Project corpus_project(RootDatabase& db, std::string_view root, const CorpusDirs& dirs) {
  std::string search;
  for (const auto* list : {&dirs.with_units, &dirs.without_units})
    for (const std::string& d : *list) {
      if (!search.empty()) search += ';';
      search += d;
    }
  auto main = db.intern_file(join_in_directory(root, "LumenarCorpus.dpr"));
  if (!main) support::panic(fmt::format("corpus folder {}: {}", root, main.error().message()));
  source_file::set_text(db, *main, "program LumenarCorpus;\n\nbegin\nend.\n");
  BuildConfiguration config;
  config.name = wisp::WispText("Release");
  config.platform = env_options::platform(db);
  config.properties.insert_or_assign("DCC_UnitSearchPath", std::move(search));
  const Project project = project::create(db, ProjectData{"LumenarCorpus", {std::move(config)}, *main, *main});
  project_group::set_projects(db, {project});
  return project;
}

uint64_t line_count(const std::string& text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + (text.empty() ? 0 : 1);
}

// What the threads share. They find the units first (list the folders of
// the search path, meet, read the units' texts while one of them parses
// the head of System, which every unit uses, and meet again). Then they
// parse every unit's head, the largest first, and every unit's body once
// its head is parsed, the largest unit (with the files its head included)
// first, so that the last to end are short. A thread that would wait for a head another thread
// parses puts its task aside under that head and takes another; the
// head's release makes the task ready again, and ready tasks are taken
// first. A thread with nothing to take sleeps until a task is ready or
// every task has ended.
struct Work {
  std::vector<SearchPathEntry> entries;
  Package package;
  struct Found {
    wisp::WispText name;
    SourceFile file;
    bool read = false;  // its text was read: it is a unit of the corpus
    UnitInfo info;
    uint64_t lines = 0;
    uint64_t cost = 0;  // a guess
  };
  // The set-up: found[i] holds the unit files of search path entry i.
  std::atomic<size_t> next_entry{0};
  std::vector<std::vector<Found>> found;
  std::vector<std::pair<size_t, size_t>> to_read;  // into found
  std::atomic<size_t> next_read{0};
  std::atomic<bool> system_taken{false};
  std::mutex setup_errors_lock;
  std::vector<std::string> setup_errors;  // by search path entry: the first failure there

  std::mutex meet_lock;
  std::condition_variable met;
  unsigned expected = 0;  // threads that take part in the set-up
  unsigned arrived[2] = {0, 0};
  bool ready[2] = {false, false};

  std::vector<Found> units;        // in search path order
  std::vector<size_t> head_order;  // the units by their heads' order
  // Task i < units.size() is the head of unit i, task units.size() + i its
  // body.
  engine::IngredientIndex heads;

  std::mutex lock;  // what follows
  std::condition_variable changed;  // a task is ready, or the last one ended
  size_t next_head = 0;             // in head_order
  absl::flat_hash_map<uint32_t, std::vector<size_t>> waiting;  // by the key of the head each waits for
  std::deque<size_t> ready_tasks;
  std::priority_queue<std::pair<uint64_t, size_t>> bodies;  // whose heads are parsed, by size
  // Which tasks ended, and how many have not: kept together here only.
  class Ended {
   public:
    void reset(size_t tasks) {
      ended_.assign(tasks, false);
      unfinished_ = tasks;
    }
    bool operator[](size_t t) const { return ended_[t]; }
    // Whether `t` ended only now.
    bool end(size_t t) {
      if (ended_[t]) return false;
      ended_[t] = true;
      --unfinished_;
      return true;
    }
    bool all() const { return unfinished_ == 0; }

   private:
    std::vector<bool> ended_;
    size_t unfinished_ = 0;
  } ended;
  bool stopped = false;  // a thread's own bookkeeping failed: no task is taken
  // By unit: the first failure noted for it (a unit's tasks end once each).
  std::vector<std::string> errors;
};

constexpr size_t kNoTask = SIZE_MAX;

// A thread's task now, and whether it waits under a head (once per try).
struct Running {
  size_t task = kNoTask;
  bool put_aside = false;
};
thread_local Running* t_running = nullptr;

// The one listener of every thread's runtime (the graph keeps one per key,
// so a release is told once; the work outlives it, since a task waiting
// under a head ends only after the head's release): files the running task
// under the head it would wait for, and makes the tasks under a released
// head ready.
struct Listener final : engine::YieldListener {
  Work* work = nullptr;

  void yielding(engine::DatabaseKeyIndex key) override {
    Running* r = t_running;
    if (key.ingredient_index != work->heads || r == nullptr || r->task == kNoTask || r->put_aside) return;
    r->put_aside = true;
    std::lock_guard lock(work->lock);
    work->waiting[key.key_index.value].push_back(r->task);
  }
  void released(engine::DatabaseKeyIndex key) noexcept override {
    if (key.ingredient_index != work->heads) return;
    std::lock_guard lock(work->lock);
    auto it = work->waiting.find(key.key_index.value);
    if (it == work->waiting.end()) return;
    for (size_t t : it->second) work->ready_tasks.push_back(t);
    work->waiting.erase(it);
    work->changed.notify_all();
  }
};

struct ThreadArgs {
  RootDatabase* db;
  Work* work;
  Listener* listener;
};

// What unwound out of a call.
struct Failure {
  std::string message;
  // A query on another thread that this one waited for failed: the failure
  // itself is reported with the unit it happened in.
  bool waited_for_failure = false;
};

// What unwound out of `f` (nothing when it returned): the engine's
// payloads, panics and anything else, so that nothing unwinds into the C
// library that started the thread. A yield is handed back as its key.
template <class F>
std::optional<Failure> failure_of(F&& f, std::optional<engine::DatabaseKeyIndex>* yielded = nullptr) {
  try {
    f();
    return std::nullopt;
  } catch (const engine::Yielded& y) {
    if (yielded != nullptr) {
      *yielded = y.key;
      return std::nullopt;
    }
    return Failure{"yielded outside a task"};
  } catch (const support::Panic& p) {
    return Failure{p.message};
  } catch (const engine::Cancelled& c) {
    return Failure{engine::describe(c), c.value == engine::Cancelled::PropagatedPanic};
  } catch (const KibitzResult&) {
    return Failure{"stopped at a code-insight cursor"};
  } catch (const engine::CycleError& c) {
    return Failure{engine::describe(c)};
  } catch (const std::exception& e) {
    return Failure{e.what()};
  } catch (...) {
    return Failure{"unknown unwinding"};
  }
}

// What parsing a unit costs, about: its text and the files its include
// directives name ("{$I name}", "{$INCLUDE name}", in every branch of its
// conditionals), each at least a typical include file's size, since an
// included file may include many more. A small unit may include megabytes.
constexpr uint64_t kIncludeGuess = 16 << 10;

uint64_t estimated_cost(RootDatabase& db, SourceFile file, std::string_view text) {
  const std::string& path = source_file::path(db, file);
  const std::optional<std::string_view> dir = support::winpath::parent(path);
  uint64_t cost = text.size();
  for (size_t at = text.find("{$"); at != std::string_view::npos; at = text.find("{$", at + 2)) {
    std::string_view rest = text.substr(at + 2);
    if (rest.empty() || (rest[0] != 'i' && rest[0] != 'I')) continue;
    rest.remove_prefix(1);
    if (rest.size() >= 6 && support::names_equal(rest.substr(0, 6), "nclude")) rest.remove_prefix(6);
    // Not "{$I+}", "{$IF ...}" and the like.
    if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) continue;
    rest = rest.substr(0, rest.find('}'));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') rest = rest.substr(1, rest.size() - 2);
    uint64_t size = 0;
    // Only a file beside the unit is weighed (one look, no search); not
    // "{$I %DATE%}" and the like, nor a name made from the unit's.
    if (dir && !rest.empty() && rest.find_first_of("%*") == std::string_view::npos) {
      std::string name(rest);
      if (support::winpath::extension(name).empty()) name += ".inc";
      if (auto stamp = db.file_system().stamp(join_in_directory(*dir, name))) size = stamp->size;
    }
    cost += std::max(size, kIncludeGuess);
  }
  return cost;
}

// The unit files of search path entry `i`.
void list_units(RootDatabase& db, Work& work, size_t i) {
  const std::string& dir = dir_path_text(db, work.entries[i].dir);
  for (const wisp::WispText& name : directory_unit_map(db, work.entries[i].dir).names())
    if (auto file = db.intern_existing_file(join_in_directory(dir, fmt::format("{}.pas", name.view()))))
      work.found[i].push_back(Work::Found{name, *file});
}

// A unit found: its text read, its lines counted and its cost guessed.
void read_unit(RootDatabase& db, Work& work, Work::Found& unit) {
  const std::string& text = source_file::text(db, unit.file);
  unit.info = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, unit.file), unit.name, work.package, false);
  unit.lines = line_count(text);
  unit.cost = estimated_cost(db, unit.file, text);
  unit.read = true;
}

void note_setup_failure(RootDatabase& db, Work& work, size_t i, const std::string& failure) {
  std::string dir;
  (void)failure_of([&] { dir = dir_path_text(db, work.entries[i].dir); });
  std::lock_guard lock(work.setup_errors_lock);
  if (work.setup_errors[i].empty()) work.setup_errors[i] = fmt::format("finding the units of {}: {}", dir, failure);
}

// The units to read, once the folders are listed.
void lay_out_reads(Work& work) {
  for (size_t i = 0; i < work.found.size(); ++i)
    for (size_t k = 0; k < work.found[i].size(); ++k) work.to_read.emplace_back(i, k);
}

// The units and the heads' order, once they are read.
void lay_out(Work& work) {
  for (const auto& f : work.found)
    for (const Work::Found& unit : f)
      if (unit.read) work.units.push_back(unit);
  const size_t n = work.units.size();
  work.head_order.resize(n);
  std::iota(work.head_order.begin(), work.head_order.end(), size_t{0});
  std::stable_sort(work.head_order.begin(), work.head_order.end(),
                   [&](size_t a, size_t b) { return work.units[a].cost > work.units[b].cost; });
  work.errors.resize(n);
  work.ended.reset(2 * n);
}

// Called once for each thread of the set-up at each of its two meetings
// (by the caller for a thread that could not be started), whatever the
// set-up met: the last to arrive lays out what was found, and a meeting is
// never left waiting.
void arrive(Work& work, int meeting, bool wait) {
  std::unique_lock lock(work.meet_lock);
  if (++work.arrived[meeting] == work.expected) {
    if (std::optional<Failure> failure = failure_of([&] { meeting == 0 ? lay_out_reads(work) : lay_out(work); })) {
      // No task then: what was laid out may be incomplete.
      work.to_read.clear();
      work.units.clear();
      work.head_order.clear();
      work.ended.reset(0);
      std::lock_guard errors(work.setup_errors_lock);
      work.setup_errors.push_back(fmt::format("laying out the units: {}", failure->message));
    }
    work.ready[meeting] = true;
    work.met.notify_all();
    return;
  }
  if (wait) work.met.wait(lock, [&] { return work.ready[meeting]; });
}

struct Arrival {
  Work& work;
  int meeting;
  bool done = false;
  void now() {
    if (!std::exchange(done, true)) arrive(work, meeting, true);
  }
  ~Arrival() { now(); }
};

enum class Outcome : uint8_t { Done, Failed, PutAside };

size_t unit_of_task(const Work& work, size_t t) {
  const size_t n = work.units.size();
  return t < n ? t : t - n;
}

// "Unit (path): message"; the first failure of a unit is the one kept.
void note_failure(RootDatabase& db, Work& work, size_t t, const std::string& failure) {
  const size_t i = unit_of_task(work, t);
  const UnitInfo info = work.units[i].info;
  std::string message = failure;
  (void)failure_of([&] {
    const std::string& path = source_file::path(db, unit_info::source_file(db, info));
    message = fmt::format("{} ({}): {}", unit_info::name(db, info).view(), path, failure);
  });
  std::lock_guard lock(work.lock);
  if (work.errors[i].empty()) work.errors[i] = std::move(message);
}

// Task `t`; a failure is noted with its unit, and the thread goes on.
Outcome run_task(RootDatabase& db, Work& work, size_t t) {
  const size_t n = work.units.size();
  const size_t i = unit_of_task(work, t);
  const UnitInfo info = work.units[i].info;
  std::optional<engine::DatabaseKeyIndex> yielded;
  std::optional<Failure> failure;
  // A query another thread failed is tried again here, so that the failure
  // noted is its own, as on one thread.
  for (int tries = 0; tries < 3; ++tries) {
    failure = failure_of(
        [&] {
          if (t < n) {
            (void)unit_of(db, info);
          } else {
            (void)module_of(db, unit_of(db, info));
          }
        },
        &yielded);
    if (yielded || !failure || !failure->waited_for_failure) break;
  }
  // A task put aside keeps the texts it read for its next try (the thread's
  // next task that ends lets them go); otherwise they leave memory until
  // read again.
  if (yielded) return Outcome::PutAside;
  db.release_texts();
  if (!failure) return Outcome::Done;
  note_failure(db, work, t, failure->message);
  return Outcome::Failed;
}

// What a body costs, about: the unit's guessed cost, or more when the
// files its head included are larger.
uint64_t body_cost(RootDatabase& db, const Work& work, size_t i) {
  const Work::Found& unit = work.units[i];
  uint64_t included = 0;
  (void)failure_of([&] {
    if (const std::optional<source::SourceMap>& map = unit::source_map(db, unit_of(db, unit.info))) {
      included = map->main_len();
      for (const source::IncludeSpan& span : map->includes()) included += span.text_len;
    }
  });
  return std::max(unit.cost, included);
}

// The next task to run: a ready one, else a new head, else the largest
// body whose head is parsed; none once every task has ended.
std::optional<size_t> take_task(Work& work) {
  std::unique_lock lock(work.lock);
  for (;;) {
    if (work.stopped) return std::nullopt;
    if (!work.ready_tasks.empty()) {
      const size_t t = work.ready_tasks.front();
      work.ready_tasks.pop_front();
      if (work.ended[t]) continue;
      return t;
    }
    if (work.next_head < work.head_order.size()) return work.head_order[work.next_head++];
    if (!work.bodies.empty()) {
      const size_t t = work.bodies.top().second;
      work.bodies.pop();
      return t;
    }
    if (work.ended.all()) return std::nullopt;
    work.changed.wait(lock);
  }
}

// A head that ended makes its body a task (or ends it with the head's
// failure, noted once with the head).
void end_task(RootDatabase& db, Work& work, size_t t, Outcome outcome) {
  if (outcome == Outcome::PutAside) return;  // it waits under its head
  const size_t n = work.units.size();
  const uint64_t size = t < n && outcome == Outcome::Done ? body_cost(db, work, t) : 0;
  std::lock_guard lock(work.lock);
  if (!work.ended.end(t)) return;
  if (t < n) {
    if (outcome == Outcome::Done) {
      work.bodies.emplace(size, n + t);
    } else {
      work.ended.end(n + t);
    }
  }
  if (t < n || work.ended.all()) work.changed.notify_all();
}

// The head of System, which every unit uses, so that no head waits for it.
// Its failure is each unit's, noted with them.
void parse_system(RootDatabase& db, Work& work) {
  (void)failure_of([&] { (void)unit_of(db, resolve_unit_name(db, work.package, "System")); });
  db.release_texts();
}

// What a thread does; every failure of a task or of the set-up is noted
// where it happens.
void find_and_parse(RootDatabase& db, Work& work, Listener& listener) {
  {
    Arrival read{work, 1}, listed{work, 0};
    for (size_t i; (i = work.next_entry.fetch_add(1)) < work.entries.size();)
      if (std::optional<Failure> failure = failure_of([&] { list_units(db, work, i); }))
        note_setup_failure(db, work, i, failure->message);
    listed.now();
    if (!work.system_taken.exchange(true)) parse_system(db, work);
    for (size_t j; (j = work.next_read.fetch_add(1)) < work.to_read.size();) {
      const size_t i = work.to_read[j].first;
      Work::Found& unit = work.found[i][work.to_read[j].second];
      if (std::optional<Failure> failure = failure_of([&] { read_unit(db, work, unit); }))
        note_setup_failure(db, work, i, failure->message);
    }
    // Each text read stays in memory until the thread that parses its unit
    // lets it go.
    (void)failure_of([&] { db.release_texts(false); });
  }
  db.runtime().defer_waits_on({work.heads}, &listener);
  Running running;
  t_running = &running;
  struct Leave {
    RootDatabase& db;
    ~Leave() {
      t_running = nullptr;
      db.runtime().defer_waits_on({});
    }
  } leave{db};
  while (std::optional<size_t> t = take_task(work)) {
    running = Running{*t, false};
    Outcome outcome = run_task(db, work, *t);
    running.task = kNoTask;
    // Only the engine yields, and it names the head first; a task that no
    // head would make ready again ends here rather than never.
    if (outcome == Outcome::PutAside && !running.put_aside) {
      note_failure(db, work, *t, "put aside with no head to wait for");
      outcome = Outcome::Failed;
    }
    end_task(db, work, *t, outcome);
  }
}

void* parse_units(void* raw) {
  auto* args = static_cast<ThreadArgs*>(raw);
  Work& work = *args->work;
  // Nothing unwinds into the C library that started the thread. What fails
  // outside a task (the scheduling's own allocations) stops the run, noted,
  // rather than leaving the other threads waiting for tasks never ended.
  if (std::optional<Failure> failure = failure_of([&] { find_and_parse(*args->db, work, *args->listener); })) {
    std::lock_guard lock(work.lock);
    work.stopped = true;
    work.changed.notify_all();
    std::lock_guard errors(work.setup_errors_lock);
    work.setup_errors.push_back(fmt::format("a corpus thread stopped: {}", failure->message));
  }
  return nullptr;
}

}  // namespace

CorpusReport parse_corpus(RootDatabase& db, std::string_view root, unsigned threads) {
  CorpusReport report;
  CorpusDirs dirs;
  collect_dirs(db, std::string(root), dirs, 0);
  const Project project = corpus_project(db, root, dirs);

  const auto start = std::chrono::steady_clock::now();
  Work work;
  work.package = project_package(db, project);
  work.entries = package_unit_search_paths(db, work.package);
  work.found.resize(work.entries.size());
  work.setup_errors.resize(work.entries.size());
  work.heads = db.storage().query(engine::Query::unit).ingredient_index();
  (void)package_options(db, work.package);

  threads = std::max(1u, threads);
  std::vector<RootDatabase> snapshots;
  Listener listener;
  listener.work = &work;
  std::vector<ThreadArgs> args;
  snapshots.reserve(threads);
  args.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) snapshots.push_back(db.snapshot());
  for (unsigned t = 0; t < threads; ++t) args.push_back(ThreadArgs{&snapshots[t], &work, &listener});
  work.expected = threads;

  std::vector<pthread_t> ids;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kQueryThreadStack);
  for (unsigned t = 0; t < threads; ++t) {
    pthread_t id;
    if (pthread_create(&id, &attr, parse_units, &args[t]) == 0) ids.push_back(id);
  }
  pthread_attr_destroy(&attr);
  if (ids.empty()) {
    // No thread could be started: do it here.
    work.expected = 1;
    parse_units(&args[0]);
  }
  // One fewer to meet, at each meeting.
  for (size_t t = ids.size(); t < threads && !ids.empty(); ++t) {
    arrive(work, 0, false);
    arrive(work, 1, false);
  }
  for (pthread_t id : ids) pthread_join(id, nullptr);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) report.peak_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);
  report.units = work.units.size();
  for (const Work::Found& u : work.units) report.lines += u.lines;
  for (std::string& e : work.setup_errors)
    if (!e.empty()) report.internal_errors.push_back(std::move(e));
  for (std::string& e : work.errors)
    if (!e.empty()) report.internal_errors.push_back(std::move(e));
  for (const Work::Found& u : work.units) report.unit_list.push_back(u.info);
  return report;
}

}  // namespace korvex::db
