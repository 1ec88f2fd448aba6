// The documentation check of one unit on a warm database: a generated unit
// with 5,000 commented declarations (2,500 classes, each with a commented
// method), every comment a summary, a parameter and crefs to the unit's own
// types and members.
//   doccomments_bench [benchmark flags]
// Reports comments per second (items_per_second) on one thread.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
namespace db = korvex::db;
using korvex::analysis::AnalysisHost;
using korvex::analysis::DocCheckOptions;

constexpr int kClasses = 2500;

// Builds the generated project on disk and in the database, and removes the folder again. The
// process id in the folder name keeps benchmarks running at the same time apart.
struct World {
  fs::path dir = fs::temp_directory_path() / ("lumenar-doccomments-bench-" + std::to_string(::getpid()));
  AnalysisHost host;
  db::Unit unit;

  World() {
    fs::create_directories(dir);
    std::string text = "unit Gen;\n\ninterface\n\ntype\n";
    for (int i = 0; i < kClasses; ++i) {
      // Each class refers to the one before it, T5 to T4 and T4.Run. T0 has no predecessor and
      // refers to itself, so every cref names a declared type; the warm-up check relies on this,
      // as it accepts no problems.
      const int prev = i == 0 ? 0 : i - 1;
      text += "  /// <summary>Class number " + std::to_string(i) + ", after <see cref=\"T" + std::to_string(prev) +
              "\"/>.</summary>\n"
              "  /// <remarks>See <see cref=\"T" + std::to_string(prev) + ".Run\"/> too.</remarks>\n"
              "  T" + std::to_string(i) + " = class\n"
              "  public\n"
              "    /// <summary>Runs <paramref name=\"X\"/> times.</summary>\n"
              "    /// <param name=\"X\">How often; see <see cref=\"T" + std::to_string(i) + "\"/>.</param>\n"
              "    procedure Run(X: Integer);\n"
              "  end;\n\n";
    }
    text += "implementation\n\n";
    for (int i = 0; i < kClasses; ++i) text += "procedure T" + std::to_string(i) + ".Run(X: Integer);\nbegin\nend;\n\n";
    text += "end.\n";
    // Both files must be written and closed before the database looks them up: the result of
    // intern_existing_file is dereferenced without a test.
    std::ofstream(dir / "Gen.pas") << text;
    std::ofstream(dir / "GenApp.dpr") << "program GenApp;\n\nuses\n  Gen in 'Gen.pas';\n\nbegin\nend.\n";
    db::RootDatabase& database = host.db();
    db::env_options::set(database, db::EnvOptions{});
    const db::SourceFile main = *database.intern_existing_file((dir / "GenApp.dpr").string());
    const db::Project project = db::project::create(database, db::ProjectData{"GenApp", {}, main, main});
    db::project_group::set_projects(database, {project});
    unit = db::unit_of(database, db::resolve_unit_name(database, db::project_package(database, project), "Gen"));
  }
  ~World() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The world is built outside the timed loop. The library may call this function several times
// while it settles the iteration count, and each call generates the project anew.
void BM_CheckUnitDocs(benchmark::State& state) {
  support::log::set_level(support::log::Level::Warn);
  World world;
  db::RootDatabase& database = world.host.db();
  size_t comments = db::unit::doc_comments(database, world.unit).size();
  {
    // Warm: every query the check reads has run once.
    DocCheckOptions options = DocCheckOptions().with_check_flag();
    auto problems = korvex::analysis::check_unit_docs(options, database, world.unit);
    // Besides finding no problems, the check must have gathered as many docs as the unit has
    // comments; otherwise the rate would count comments that were not checked.
    if (!problems || !problems->empty() || options.docs.size() != comments) {
      state.SkipWithError("the generated unit does not check cleanly");
      return;
    }
  }
  for (auto _ : state) {
    // Fresh options for each run, since the check collects the docs it visits in them.
    DocCheckOptions options = DocCheckOptions().with_check_flag();
    auto problems = korvex::analysis::check_unit_docs(options, database, world.unit);
    benchmark::DoNotOptimize(problems);
  }
  // One iteration checks the whole unit, so 10 iterations over 5,000 comments count as 50,000
  // items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * comments));
  state.counters["comments"] = static_cast<double>(comments);
}
BENCHMARK(BM_CheckUnitDocs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
