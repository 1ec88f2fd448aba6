// Symbol search, outline and structure over a large program through the
// analysis host: a generated program names the units of Free Pascal's
// fcl-passrc, fcl-base, fcl-json, fcl-xml, fcl-image and fcl-web with `in`
// paths (the first file of each name), read in place.
//   symbol_search_bench [benchmark flags]
// Prints the cold build of every unit's symbol index (after the units were
// parsed), the 50th and 95th percentile of warm searches for "tsl",
// "Resolve", "GetDecl", "x" and "" (limit 256), and of the outline and the
// structure of pasresolver.pp warm and after an edit of that file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/views.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
using korvex::analysis::Analysis;
using korvex::analysis::AnalysisHost;
using korvex::analysis::SymbolSearch;
namespace db = korvex::db;

const fs::path kPackages = "/usr/share/fpcsrc/3.2.2/packages";
// The order counts: when two folders hold a unit of the same name, the file from the earlier
// folder is the one used.
constexpr const char* kFolders[] = {"fcl-passrc", "fcl-base", "fcl-json", "fcl-xml", "fcl-image", "fcl-web"};
const fs::path kResolver = kPackages / "fcl-passrc/src/pasresolver.pp";

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Takes a copy, so the caller's samples keep their order, and picks the nearest rank without
// interpolating. With 40 runs, p = 0.95 gives 0.95 * 39 + 0.5 = 37.55, so index 37, and the two
// slowest runs do not show. With 8 runs it gives index 7, the slowest. The list must hold at least
// one sample, as size() - 1 would wrap round on an empty one.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct World {
  // The process id keeps simultaneous runs out of each other's directory, which matters because
  // the destructor removes the whole of it.
  fs::path dir = fs::temp_directory_path() / ("lumenar-symbol-search-bench-" + std::to_string(::getpid()));
  AnalysisHost host;
  db::Project project;
  std::vector<fs::path> units;
  size_t lines = 0;
  db::SourceFile resolver;
  std::string resolver_text;
  bool warm = false;

  World() {
    std::set<std::string> names;  // ASCII-folded: a name is taken once
    for (const char* folder : kFolders) {
      std::vector<fs::path> files;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(kPackages / folder / "src", ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".pp" || it->path().extension() == ".pas") files.push_back(it->path());
      // Directory iteration has no defined order, so sorting is what makes the choice between two
      // files of one name repeatable.
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files)
        if (names.insert(folded(f.stem().string())).second) units.push_back(f);
    }
    for (const fs::path& f : units) {
      std::ifstream in(f, std::ios::binary);
      lines += static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    }
    fs::create_directories(dir);
    std::string text = "program Bench;\n\nuses\n";
    for (size_t i = 0; i < units.size(); ++i)
      text += "  " + units[i].stem().string() + " in '" + units[i].string() + "'" +
              (i + 1 < units.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    // The temporary stream is destroyed at the end of this statement, so the program is written
    // out and closed before the database interns it below.
    std::ofstream(dir / "Bench.dpr") << text;
    db::RootDatabase& d = host.db();
    db::env_options::set(d, db::EnvOptions{});
    const db::SourceFile main = *d.intern_existing_file((dir / "Bench.dpr").string());
    resolver = *d.intern_existing_file(kResolver.string());
    project = db::project::create(d, db::ProjectData{"Bench", {}, main, main});
    db::project_group::set_projects(d, {project});
  }
  ~World() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Parses every unit, then builds every index: (parse ms, index ms).
  std::pair<double, double> cold() {
    Analysis a = host.snapshot();
    auto start = Clock::now();
    const db::Package p = db::project_package(a.db(), project);
    benchmark::DoNotOptimize(db::package_unit_modules(a.db(), p).size());
    const double parse = ms_since(start);
    // The clock restarts once the modules are parsed, so the search that follows is not charged
    // with the parsing.
    start = Clock::now();
    benchmark::DoNotOptimize(a.workspace_symbols(project, SymbolSearch{"", 256}));
    warm = true;
    // The unedited text is kept as the base for the edits in BM_Document.
    resolver_text = db::source_file::text(a.db(), resolver);
    return {parse, ms_since(start)};
  }
  // A benchmark filter may leave out BM_ColdIndexBuild, so the warm benchmarks cannot rely on it
  // having run and do the cold build themselves if needed.
  void ensure_warm() {
    if (!warm) cold();
  }
};

// Built on first use and shared by all benchmarks here, so a database warmed by one serves the
// next. Its destruction at program exit removes the temporary directory.
World& world() {
  static World w;
  return w;
}

void quiet() {
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  support::log::set_target_level("korvex_analysis", support::log::Level::Error);
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

void BM_ColdIndexBuild(benchmark::State& state) {
  quiet();
  for (auto _ : state) {
    const auto [parse, index] = world().cold();
    // Manual time is given in seconds, hence the division. Only the index figure goes in; the
    // parse appears just as a counter.
    state.SetIterationTime(index / 1000);
    state.counters["parse_ms"] = parse;
    state.counters["index_ms"] = index;
    state.counters["units"] = static_cast<double>(world().units.size());
    state.counters["lines"] = static_cast<double>(world().lines);
  }
}
// One iteration only, because a second would meet a database that already holds the results.
BENCHMARK(BM_ColdIndexBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kRuns = 40;

void BM_WarmSearch(benchmark::State& state, const char* query) {
  quiet();
  World& w = world();
  w.ensure_warm();
  for (auto _ : state) {
    std::vector<double> ms;
    size_t hits = 0;
    for (int i = 0; i < kRuns; ++i) {
      // The snapshot is taken before the clock starts, so its cost stays out of the sample.
      Analysis a = w.host.snapshot();
      const auto start = Clock::now();
      const auto found = a.workspace_symbols(w.project, SymbolSearch{query, 256});
      ms.push_back(ms_since(start));
      // A search without a result counts as zero hits, and the counter shows the last run's
      // figure.
      hits = found ? found->size() : 0;
    }
    report(state, ms);
    state.counters["hits"] = static_cast<double>(hits);
    // The time reported for the iteration is the 95th percentile of its runs, not their sum.
    state.SetIterationTime(percentile(ms, 0.95) / 1000);
  }
}
BENCHMARK_CAPTURE(BM_WarmSearch, tsl, "tsl")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WarmSearch, Resolve, "Resolve")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WarmSearch, GetDecl, "GetDecl")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WarmSearch, x, "x")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WarmSearch, empty, "")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The outline (structure: false) or the structure of pasresolver.pp, on a
// warm database or each time after an edit of the file.
void BM_Document(benchmark::State& state, bool structure, bool edit) {
  quiet();
  World& w = world();
  w.ensure_warm();
  int edits = 0;
  for (auto _ : state) {
    std::vector<double> ms;
    size_t items = 0;
    for (int i = 0; i < (edit ? 8 : kRuns); ++i) {
      // Each edit appends a numbered comment to the original text, so the text differs from the
      // previous one without growing from edit to edit. The second after-edit benchmark counts
      // from 1 again while the file still ends in "edit 8", so its first edit is a change too. The
      // write happens off the clock.
      if (edit)
        db::source_file::set_text(w.host.db(), w.resolver, w.resolver_text + "\n// edit " + std::to_string(++edits) + "\n");
      Analysis a = w.host.snapshot();
      const auto start = Clock::now();
      if (structure) {
        const auto r = a.document_structure(w.project, w.resolver);
        items = r ? r->size() : 0;
      } else {
        const auto r = a.document_symbols(w.project, w.resolver);
        items = r ? r->size() : 0;
      }
      ms.push_back(ms_since(start));
    }
    report(state, ms);
    state.counters["top_level"] = static_cast<double>(items);
    state.SetIterationTime(percentile(ms, 0.95) / 1000);
  }
}
// The warm cases are registered ahead of the edited ones, which leave the file's text changed in
// the shared database.
BENCHMARK_CAPTURE(BM_Document, outline_warm, false, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Document, structure_warm, true, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Document, outline_after_edit, false, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Document, structure_after_edit, true, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
