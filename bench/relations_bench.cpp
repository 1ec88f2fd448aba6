// The type and member relations of a large program through the analysis
// host: a generated program names the units of Free Pascal's fcl-passrc,
// fcl-base, fcl-json, fcl-xml, fcl-image and fcl-web with `in` paths (the
// first file of each name), read in place.
//   relations_bench [benchmark flags]
// Prints the cold time of both package relation queries (parses included),
// their re-verification after an unrelated input write, their time after
// one unit is edited, and the 95th percentile of supertypes, subtypes and
// implementation searches over every class of the program.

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
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
using korvex::analysis::Analysis;
using korvex::analysis::AnalysisHost;
namespace db = korvex::db;
namespace types = korvex::types;

// BM_AfterEditingOneUnit also takes its edited unit from below this directory, and main checks
// that it exists before a World is built.
const fs::path kPackages = "/usr/share/fpcsrc/3.2.2/packages";
// Order matters: when two folders hold a unit of the same name, the folder listed earlier supplies
// it.
constexpr const char* kFolders[] = {"fcl-passrc", "fcl-base", "fcl-json", "fcl-xml", "fcl-image", "fcl-web"};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Folds A to Z only, independent of the locale. The result serves as the key for duplicate names;
// the generated program keeps the original spelling.
std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct World {
  // The process id keeps the directories of simultaneous runs apart.
  fs::path dir = fs::temp_directory_path() / ("lumenar-relations-bench-" + std::to_string(::getpid()));
  AnalysisHost host;
  db::Project project;
  std::vector<fs::path> units;
  // Bench.dpr does not name this file in its uses clause, so writing to it changes an input
  // outside the program's units.
  db::SourceFile unrelated;

  World() {
    std::set<std::string> names;  // ASCII-folded: a name is taken once
    for (const char* folder : kFolders) {
      std::vector<fs::path> files;
      std::error_code ec;
      // With the error_code overloads a missing folder or a failed step ends the loop instead of
      // throwing; the folder then contributes what was found so far.
      for (auto it = fs::recursive_directory_iterator(kPackages / folder / "src", ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".pp" || it->path().extension() == ".pas") files.push_back(it->path());
      // Directory iteration has no specified order. Sorting makes the choice among files of equal
      // name, and the order of the uses clause, the same on every run.
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files)
        if (names.insert(folded(f.stem().string())).second) units.push_back(f);
    }
    fs::create_directories(dir);
    std::string text = "program Bench;\n\nuses\n";
    // Entries end in a comma except the last, which closes the clause: two units give "a in
    // '...'," and then "b in '...';".
    for (size_t i = 0; i < units.size(); ++i)
      text += "  " + units[i].stem().string() + " in '" + units[i].string() + "'" +
              (i + 1 < units.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is interned below.
    std::ofstream(dir / "Bench.dpr") << text;
    std::ofstream(dir / "Unrelated.pas") << "unit Unrelated;\ninterface\nimplementation\nend.\n";
    db::RootDatabase& d = host.db();
    db::env_options::set(d, db::EnvOptions{});
    const db::SourceFile main = *d.intern_existing_file((dir / "Bench.dpr").string());
    unrelated = *d.intern_existing_file((dir / "Unrelated.pas").string());
    project = db::project::create(d, db::ProjectData{"Bench", {}, main, main});
    db::project_group::set_projects(d, {project});
  }
  ~World() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Both package relation queries on a fresh snapshot.
  double relations_seconds() {
    // The clock starts before the snapshot is taken, so that cost counts. The snapshot is released
    // only after the elapsed time is computed, and none made here is alive when a caller writes
    // its next input.
    const auto start = Clock::now();
    Analysis a = host.snapshot();
    const db::Package p = db::project_package(a.db(), project);
    benchmark::DoNotOptimize(&db::package_type_relations(a.db(), p));
    benchmark::DoNotOptimize(&db::package_member_relations(a.db(), p));
    return seconds_since(start);
  }
};

// Built on first use and shared by the benchmarks, so results computed for one are there for the
// next. Generating the program falls outside the manual times, because the World exists before
// relations_seconds starts its clock.
World& world() {
  static World w;
  return w;
}

// Each benchmark calls this itself, since a filter may run any one of them alone.
void quiet() {
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  support::log::set_target_level("korvex_analysis", support::log::Level::Error);
}

void BM_ColdPackageRelations(benchmark::State& state) {
  quiet();
  for (auto _ : state) {
    state.SetIterationTime(world().relations_seconds());
    state.counters["units"] = static_cast<double>(world().units.size());
  }
}
// Only the first computation on the shared World is cold, hence a single iteration and
// registration ahead of the other benchmarks, which run in registration order.
BENCHMARK(BM_ColdPackageRelations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReverifyAfterUnrelatedWrite(benchmark::State& state) {
  quiet();
  World& w = world();
  // Untimed warm-up: it computes both relations first, so the loop measures bringing them up to
  // date even when this benchmark runs alone.
  w.relations_seconds();
  int n = 0;
  for (auto _ : state) {
    // The counter makes each text differ from the one before. The write itself lies outside the
    // manual time.
    db::source_file::set_text(w.host.db(), w.unrelated, "unit Unrelated;\n// " + std::to_string(++n) + "\nend.\n");
    state.SetIterationTime(w.relations_seconds());
  }
}
BENCHMARK(BM_ReverifyAfterUnrelatedWrite)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AfterEditingOneUnit(benchmark::State& state) {
  quiet();
  World& w = world();
  w.relations_seconds();
  db::RootDatabase& d = w.host.db();
  const db::SourceFile edited = *d.intern_existing_file((kPackages / "fcl-json/src/fpjson.pp").string());
  // A copy, because the stored text is replaced below. Each edit starts from it, so comments do
  // not pile up: the second iteration holds only "// edit 2".
  const std::string original = db::source_file::text(d, edited);
  int n = 0;
  for (auto _ : state) {
    db::source_file::set_text(d, edited, original + "\n// edit " + std::to_string(++n) + "\n");
    state.SetIterationTime(w.relations_seconds());
  }
}
BENCHMARK(BM_AfterEditingOneUnit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every class of the program: supertypes, subtypes and implementations of
// each, timed one by one; the counters are the 95th percentiles.
void BM_HierarchyRequests(benchmark::State& state) {
  quiet();
  World& w = world();
  // Computes the package relations beforehand, so the first requests are not charged for them.
  w.relations_seconds();
  for (auto _ : state) {
    Analysis a = w.host.snapshot();
    db::RootDatabase& d = a.db();
    db::TypesDb t(d);
    const db::Package p = db::project_package(d, w.project);
    // Classes are collected before any timing. Symbols without an object definition or a hierarchy
    // item are left out, and Continue keeps the walk going through the whole unit.
    std::vector<korvex::analysis::HierarchyItem> items;
    for (db::UnitModule m : db::package_unit_modules(d, p))
      db::walk_unit_symbols(t, db::unit_module::unit(d, m), [&](types::Sym s) {
        if (types::sym::object_def(t, s))
          if (auto item = korvex::analysis::type_hierarchy_item(t, s)) items.push_back(*item);
        return db::WalkControl::Continue;
      });
    std::vector<double> super, sub, impl;
    // One sample per request and class, all on the same snapshot; a total would hide the slow
    // ones.
    for (const auto& item : items) {
      auto start = Clock::now();
      benchmark::DoNotOptimize(a.supertypes(item.unit, item.key));
      super.push_back(seconds_since(start));
      start = Clock::now();
      benchmark::DoNotOptimize(a.subtypes(item.unit, item.key, p));
      sub.push_back(seconds_since(start));
      start = Clock::now();
      benchmark::DoNotOptimize(a.goto_implementation(item.unit, item.key, p));
      impl.push_back(seconds_since(start));
    }
    // Takes its vector by value because it sorts it. For 200 samples the index is 200 * 95 / 100 =
    // 190, the 191st smallest; seconds become milliseconds, and no samples give 0.
    auto p95_ms = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, v.size() * 95 / 100)] * 1000;
    };
    state.counters["classes"] = static_cast<double>(items.size());
    state.counters["supertypes_p95_ms"] = p95_ms(super);
    state.counters["subtypes_p95_ms"] = p95_ms(sub);
    state.counters["implementations_p95_ms"] = p95_ms(impl);
  }
}
// The time reported for the benchmark itself covers the whole iteration, collecting the classes
// included; the request latencies are in the counters.
BENCHMARK(BM_HierarchyRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Without the sources the program prints a note and exits with 0, so a machine lacking the
  // package does not count as a failure.
  if (!fs::is_directory(kPackages)) {
    std::fprintf(stderr, "no %s\n", kPackages.c_str());
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
