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

#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/views.h"
#include "korvex/engine/query_table.h"
#include "korvex/engine/unwind.h"
#include "support/error/panic.h"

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

// What the threads share. They find the units first (each takes folders of
// the search path) and meet; then they parse every unit's head, then every
// unit's body. A thread that would wait for a head another thread parses
// puts its task aside and takes the next; a task put aside is taken up again
// once its head is parsed, and those still left once no new task is left
// are done waiting.
struct Work {
  std::vector<SearchPathEntry> entries;
  Package package;
  std::atomic<size_t> next_entry{0};
  std::vector<std::vector<std::pair<UnitInfo, uint64_t>>> found;  // by search path entry, with lines
  std::atomic<uint64_t> lines{0};

  std::mutex meet_lock;
  std::condition_variable met;
  unsigned expected = 0;  // threads that take part in the set-up
  unsigned arrived = 0;
  bool ready = false;

  std::vector<UnitInfo> units;  // in search path order
  std::vector<size_t> bodies;   // the units by their bodies' order
  std::unique_ptr<std::atomic<bool>[]> failed;  // by unit: its head failed
  // Task t < units.size() is the head of unit t, task units.size() + k the
  // body of unit bodies[k].
  std::atomic<size_t> next_task{0};
  std::mutex aside_lock;
  std::deque<std::pair<size_t, engine::DatabaseKeyIndex>> aside;  // with the head each waits for
  std::mutex errors_lock;
  std::vector<std::string> errors;
};

struct ThreadArgs {
  RootDatabase* db;
  Work* work;
};

void note_error(RootDatabase& db, Work& work, UnitInfo info, std::string_view message) {
  const std::string& path = source_file::path(db, unit_info::source_file(db, info));
  std::lock_guard lock(work.errors_lock);
  work.errors.push_back(fmt::format("{} ({}): {}", unit_info::name(db, info).view(), path, message));
}

// The units of search path entry `i`, with their lines counted.
void find_units(RootDatabase& db, Work& work, size_t i) {
  const SearchPathEntry& e = work.entries[i];
  const std::string& dir = dir_path_text(db, e.dir);
  uint64_t lines = 0;
  for (const wisp::WispText& name : directory_unit_map(db, e.dir).names()) {
    auto file = db.intern_existing_file(join_in_directory(dir, fmt::format("{}.pas", name.view())));
    if (!file) continue;
    const uint64_t n = line_count(source_file::text(db, *file));
    lines += n;
    work.found[i].emplace_back(unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *file), name, work.package, false), n);
  }
  work.lines.fetch_add(lines, std::memory_order_relaxed);
}

// Called once for each thread of the set-up (by the caller for a thread
// that could not be started): the last to arrive lays out the units.
void arrive(Work& work, bool wait) {
  std::unique_lock lock(work.meet_lock);
  if (++work.arrived == work.expected) {
    std::vector<uint64_t> lines;
    for (const auto& f : work.found)
      for (const auto& [info, n] : f) {
        work.units.push_back(info);
        lines.push_back(n);
      }
    // The longest bodies first, so that the last to end are short.
    work.bodies.resize(work.units.size());
    std::iota(work.bodies.begin(), work.bodies.end(), size_t{0});
    std::stable_sort(work.bodies.begin(), work.bodies.end(), [&](size_t a, size_t b) { return lines[a] > lines[b]; });
    work.failed = std::make_unique<std::atomic<bool>[]>(work.units.size());
    work.ready = true;
    work.met.notify_all();
    return;
  }
  if (wait) work.met.wait(lock, [&] { return work.ready; });
}

enum class Outcome : uint8_t { Done, Failed, PutAside };

// Task `t`; a failure is noted with its unit, and the thread goes on. A
// task put aside leaves the key it would have waited for in `awaited`.
Outcome run_task(RootDatabase& db, Work& work, size_t t, engine::DatabaseKeyIndex* awaited = nullptr) {
  const size_t n = work.units.size();
  const size_t i = t < n ? t : work.bodies[t - n];
  const UnitInfo info = work.units[i];
  if (t >= n && work.failed[i]) return Outcome::Failed;  // noted once, with its head
  Outcome outcome = Outcome::Failed;
  try {
    if (t < n) {
      (void)unit_of(db, info);
    } else {
      (void)module_of(db, unit_of(db, info));
    }
    outcome = Outcome::Done;
  } catch (const engine::Yielded& y) {
    engine::Yielded::caught();
    if (awaited) *awaited = y.key;
    outcome = Outcome::PutAside;
  } catch (const support::Panic& p) {
    note_error(db, work, info, p.message);
  } catch (const engine::Cancelled& c) {
    // The failure itself is reported with the unit it happened in.
    note_error(db, work, info,
               c.value == engine::Cancelled::PropagatedPanic
                   ? "cancelled: a query on another thread that this unit waited for failed"
                   : "cancelled: a write to the database was pending");
  } catch (const KibitzResult&) {
    note_error(db, work, info, "stopped at a code-insight cursor");
  } catch (const engine::CycleError&) {
    note_error(db, work, info, "cycle");
  } catch (const std::exception& e) {
    note_error(db, work, info, e.what());
  } catch (...) {
    // The thread's top: nothing may unwind into the C library that started it.
    note_error(db, work, info, "unknown unwinding");
  }
  if (outcome == Outcome::Failed && t < n) work.failed[i] = true;
  // The texts it read leave memory until read again; a task put aside
  // keeps them for its next try (the thread's next task done lets them go).
  if (outcome != Outcome::PutAside) db.release_texts();
  return outcome;
}

void* parse_units(void* raw) {
  auto* args = static_cast<ThreadArgs*>(raw);
  RootDatabase& db = *args->db;
  Work& work = *args->work;
  for (size_t i; (i = work.next_entry.fetch_add(1)) < work.entries.size();) find_units(db, work, i);
  // Each text read stays in memory until the thread that parses its unit
  // lets it go.
  db.release_texts(false);
  arrive(work, true);
  const size_t tasks = 2 * work.units.size();
  const engine::QueryTable& heads = db.storage().query(engine::Query::unit);
  db.runtime().defer_waits_on({heads.ingredient_index()});
  auto parsed = [&](engine::DatabaseKeyIndex key) {
    const engine::MemoBase* memo = heads.memo_map().get(key.key_index);
    return memo != nullptr && memo->has_value();
  };
  // The task put aside longest ago whose head is parsed by now; none is
  // tried again before then.
  auto take_ready = [&](size_t& t) {
    std::lock_guard lock(work.aside_lock);
    for (size_t k = 0; k < work.aside.size(); ++k) {
      if (!parsed(work.aside[k].second)) continue;
      t = work.aside[k].first;
      work.aside.erase(work.aside.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
    return false;
  };
  auto run = [&](size_t t) {
    engine::DatabaseKeyIndex awaited{};
    if (run_task(db, work, t, &awaited) != Outcome::PutAside) return;
    std::lock_guard lock(work.aside_lock);
    work.aside.emplace_back(t, awaited);
  };
  for (;;) {
    size_t t = 0;
    if (!take_ready(t) && (t = work.next_task.fetch_add(1)) >= tasks) break;
    run(t);
  }
  // What is left is done now, waiting where it must. A thread that puts a
  // task aside comes here after it, so none is left behind.
  db.runtime().defer_waits_on({});
  for (;;) {
    size_t t = 0;
    {
      std::lock_guard lock(work.aside_lock);
      if (work.aside.empty()) break;
      t = work.aside.front().first;
      work.aside.pop_front();
    }
    (void)run_task(db, work, t);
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
  (void)package_options(db, work.package);

  threads = std::max(1u, threads);
  std::vector<RootDatabase> snapshots;
  std::vector<ThreadArgs> args;
  snapshots.reserve(threads);
  args.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) snapshots.push_back(db.snapshot());
  for (unsigned t = 0; t < threads; ++t) args.push_back(ThreadArgs{&snapshots[t], &work});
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
  for (size_t t = ids.size(); t < threads && !ids.empty(); ++t) arrive(work, false);  // one fewer to meet
  for (pthread_t id : ids) pthread_join(id, nullptr);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) report.peak_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);
  report.units = work.units.size();
  report.lines = work.lines.load();
  report.internal_errors = std::move(work.errors);
  report.unit_list = std::move(work.units);
  return report;
}

}  // namespace korvex::db
