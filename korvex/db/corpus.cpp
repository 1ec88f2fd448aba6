#include "korvex/db/corpus.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/views.h"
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

struct Work {
  std::vector<UnitInfo> units;
  std::atomic<size_t> next{0};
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

void* parse_units(void* raw) {
  auto* args = static_cast<ThreadArgs*>(raw);
  RootDatabase& db = *args->db;
  Work& work = *args->work;
  for (size_t i; (i = work.next.fetch_add(1)) < work.units.size();) {
    const UnitInfo info = work.units[i];
    // A failed unit fails alone; the thread goes on with the next.
    try {
      (void)module_of(db, unit_of(db, info));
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
    // The unit is parsed: the texts it read leave memory until read again.
    db.release_texts();
  }
  return nullptr;
}

}  // namespace

CorpusReport parse_corpus(RootDatabase& db, std::string_view root, unsigned threads) {
  CorpusReport report;
  CorpusDirs dirs;
  collect_dirs(db, std::string(root), dirs, 0);
  const Project project = corpus_project(db, root, dirs);

  // Everything the threads share is computed here first.
  const Package pkg = project_package(db, project);
  Work work;
  for (const SearchPathEntry& e : package_unit_search_paths(db, pkg)) {
    const std::string& dir = dir_path_text(db, e.dir);
    for (const wisp::WispText& name : directory_unit_map(db, e.dir).names()) {
      auto file = db.intern_existing_file(join_in_directory(dir, fmt::format("{}.pas", name.view())));
      if (!file) continue;
      report.lines += line_count(source_file::text(db, *file));
      work.units.push_back(unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, *file), name, pkg, false));
    }
  }
  (void)package_options(db, pkg);
  report.units = work.units.size();
  // Read once here; each stays in memory until the thread that parses its
  // unit lets it go.
  db.release_texts(false);

  threads = std::max(1u, threads);
  std::vector<RootDatabase> snapshots;
  std::vector<ThreadArgs> args;
  snapshots.reserve(threads);
  args.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) snapshots.push_back(db.snapshot());
  for (unsigned t = 0; t < threads; ++t) args.push_back(ThreadArgs{&snapshots[t], &work});

  const auto start = std::chrono::steady_clock::now();
  std::vector<pthread_t> ids;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kQueryThreadStack);
  for (unsigned t = 0; t < threads; ++t) {
    pthread_t id;
    if (pthread_create(&id, &attr, parse_units, &args[t]) == 0) ids.push_back(id);
  }
  pthread_attr_destroy(&attr);
  if (ids.empty()) parse_units(&args[0]);  // no thread could be started: do it here
  for (pthread_t id : ids) pthread_join(id, nullptr);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) report.peak_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);
  report.internal_errors = std::move(work.errors);
  report.unit_list = std::move(work.units);
  return report;
}

}  // namespace korvex::db
