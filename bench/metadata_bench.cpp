// Documentation metadata of real code: a generated program names the units
// of Free Pascal's fcl-passrc with `in` paths (read in place); after the
// comment checks of every unit and the build's two relation walks, every
// unit, type and member symbol is built with all options (0x3ff).
//   metadata_bench [benchmark flags]
// The walks and parses run once before timing (a warm database); the
// counters give topics per second on one thread and the peak resident
// memory of the process.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"
#include "korvex/types/sym.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
namespace db = korvex::db;
namespace types = korvex::types;
namespace ka = korvex::analysis;

const fs::path kPassrc = "/usr/share/fpcsrc/3.2.2/packages/fcl-passrc/src";

// A scratch project around units that stay where they are: only the program file is written to the
// temporary directory, which the destructor removes.
struct World {
  fs::path dir = fs::temp_directory_path() / ("lumenar-metadata-bench-" + std::to_string(::getpid()));
  ka::AnalysisHost host;
  db::Project project;

  World() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kPassrc))
      if (e.path().extension() == ".pp" || e.path().extension() == ".pas") files.push_back(e.path());
    // Directory iteration has no set order; sorting gives the same program text, and so the same
    // unit order, on each run.
    std::sort(files.begin(), files.end());
    fs::create_directories(dir);
    std::string text = "program Passrc;\n\nuses\n";
    // The file's stem serves as the unit name, with a comma after each entry and a semicolon after
    // the last.
    for (size_t i = 0; i < files.size(); ++i)
      text += "  " + files[i].stem().string() + " in '" + files[i].string() + "'" +
              (i + 1 < files.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    std::ofstream(dir / "Passrc.dpr") << text;
    db::RootDatabase& d = host.db();
    db::env_options::set(d, db::EnvOptions{});
    // The result is dereferenced unchecked, so the program file has to be on disk by now.
    const db::SourceFile main = *d.intern_existing_file((dir / "Passrc.dpr").string());
    project = db::project::create(d, db::ProjectData{"Passrc", {}, main, main});
    db::project_group::set_projects(d, {project});
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Linux gives this figure in KiB, hence the division by 1024 where it is reported as MiB.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Prepares in a fixed order: comment checks over all units, then the walks, then the builder that
// needs the results of both. The library may call this function more than once while it settles
// the iteration count, and each call builds its own World outside the timed loop.
void BM_BuildEveryTopic(benchmark::State& state) {
  // Raised to Error so that lesser records from analysing the units do not mix with the results.
  support::log::set_target_level("korvex_sema", support::log::Level::Error);
  support::log::set_target_level("korvex_db", support::log::Level::Error);
  World w;
  ka::Analysis a = w.host.snapshot();
  db::RootDatabase& d = a.db();
  db::TypesDb t(d);
  const db::Package package = db::project_package(d, w.project);
  ka::DocCheckOptions collected = ka::DocCheckOptions().with_check_flag();
  const std::vector<db::UnitModule> modules = db::package_unit_modules(d, package);
  // Units without a source map are skipped. The checks gather their findings in `collected`, so
  // CheckedDocs may be made from it only after this loop.
  for (db::UnitModule m : modules)
    if (db::unit::source_map(d, db::unit_module::unit(d, m)))
      benchmark::DoNotOptimize(ka::check_unit_docs(collected, d, db::unit_module::unit(d, m)));
  const ka::CheckedDocs docs(collected);
  // One pair of states serves all units, so the relations gathered span the whole package.
  ka::MemberWalkState type_walk, member_walk;
  // The filter holds `docs` by reference and lets through only symbols that `docs` contains.
  ka::ShownFilter filter{true, true, [&](types::Sym s) { return docs.contains_symbol(s); }};
  std::vector<types::Sym> topics;
  for (db::UnitModule m : modules) {
    const types::Unit u = db::unit_module::unit(d, m);
    ka::collect_sym_members_c(t, u, type_walk, filter);
    ka::collect_sym_members_doc(t, u, member_walk, filter);
    db::walk_unit_symbols(t, u, [&](types::Sym s) {
      // May be null, which is why it is tested before its kind is asked for.
      const types::Sym parent = types::sym::parent(t, s);
      if (types::kind_is_unit(types::sym::kind(t, s)) || types::kind_is_type(types::sym::kind(t, s)) ||
          (parent && types::kind_is_type(types::sym::kind(t, parent))))
        topics.push_back(s);
      return db::WalkControl::Continue;
    });
  }
  // Made after the loop, since a subtype can be found in a later unit than its ancestor.
  const ka::MetadataBuilder builder(
      docs, ka::MetadataRelations{type_walk.subtypes, member_walk.subtypes, member_walk.supertypes}, true);
  // Warm: every query the builds read is computed once.
  for (types::Sym s : topics) benchmark::DoNotOptimize(builder.build_symbol(t, s, ka::metadata_option::kAll));
  for (auto _ : state)
    for (types::Sym s : topics) benchmark::DoNotOptimize(builder.build_symbol(t, s, ka::metadata_option::kAll));
  state.counters["topics"] = static_cast<double>(topics.size());
  // This kind of counter is multiplied by the iterations and divided by the time: 1000 topics
  // built 20 times in 2 s show as 10,000 per second.
  state.counters["topics_per_s"] =
      benchmark::Counter(static_cast<double>(topics.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mib"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_BuildEveryTopic)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Tested before the run because iterating a missing directory in World would throw. A machine
  // without these sources ends with status 0, not as a failure.
  if (!fs::is_directory(kPassrc)) {
    std::fprintf(stderr, "no %s\n", kPassrc.c_str());
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
