// The documentation editor service on a warm database:
// - BM_LoadCompactPage: one compact page of a documented class, the
//   per-request transform context (stylesheets compiled) included; the
//   median is the figure to read (goal: under 100 ms).
// - BM_FormatProject: every comment of a generated program of 200 units
//   (25 documented declarations each) rewritten and merged into one edit
//   per file; items_per_second counts comments (goal: 5,000 or more).
//   editor_docs_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "lumenar/editor/doc_format.h"
#include "lumenar/editor/page.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
namespace db = korvex::db;
using korvex::analysis::AnalysisHost;

// The text written for one unit holds 5 classes with 5 documented declarations each (the class and
// its four members) plus the unit's own summary. Changing either constant changes the load of both
// benchmarks.
constexpr int kUnits = 200;
constexpr int kClassesPerUnit = 5;  // each with four documented members

// Writes the generated program to disk, loads it as the one project of its own analysis host, and
// deletes the folder when destroyed. The folder name depends on the process id alone, so two live
// instances in one process would share it; each benchmark keeps its World local, and the next one
// starts after the last has cleaned up.
struct World {
  fs::path dir = fs::temp_directory_path() / ("lumenar-editor-bench-" + std::to_string(::getpid()));
  AnalysisHost host;
  db::Project project;
  std::vector<db::Unit> units;
  db::SourceFile first_unit;

  World() {
    fs::create_directories(dir);
    std::string program = "program GenApp;\n\nuses\n";
    for (int u = 0; u < kUnits; ++u) {
      const std::string name = "Unit" + std::to_string(u);
      std::string text = "/// <summary>Unit " + std::to_string(u) + ".</summary>\nunit " + name +
                         ";\n\ninterface\n\ntype\n";
      for (int c = 0; c < kClassesPerUnit; ++c) {
        const std::string cls = "T" + std::to_string(c);
        // The second and later spaces inside the summary and the missing space after the slashes
        // in the remarks line give the formatter uneven input. Both Run methods are marked
        // overload because they share one name.
        text += "  ///   <summary>Class   number " + std::to_string(c) +
                " with a summary long enough to be wrapped at a narrow width.</summary>\n"
                "  ///<remarks>Remarks of <see cref=\"" + cls + "\"/>.</remarks>\n"
                "  " + cls + " = class\n  public\n"
                "    /// <summary>A field.</summary>\n    Field: Integer;\n"
                "    /// <summary>Runs <paramref name=\"X\"/> times.</summary>\n"
                "    /// <param name=\"X\">How often.</param>\n"
                "    procedure Run(X: Integer); overload;\n"
                "    /// <summary>Runs once.</summary>\n    procedure Run; overload;\n"
                "    /// <summary>A property.</summary>\n    property Value: Integer read Field;\n"
                "  end;\n\n";
      }
      text += "implementation\n\n";
      for (int c = 0; c < kClassesPerUnit; ++c) {
        const std::string cls = "T" + std::to_string(c);
        // Each class method declared above needs its body here, one for either overload, so that
        // the unit is complete Pascal.
        text += "procedure " + cls + ".Run(X: Integer);\nbegin\nend;\n\nprocedure " + cls + ".Run;\nbegin\nend;\n\n";
      }
      text += "end.\n";
      // The temporary stream closes at the end of the statement, so the unit is complete on disk
      // before the database looks for it.
      std::ofstream(dir / (name + ".pas")) << text;
      // The last entry ends the uses clause: with 200 units, u = 199 gives a semicolon, and every
      // earlier one a comma.
      program += "  " + name + " in '" + name + ".pas'" + (u + 1 < kUnits ? ",\n" : ";\n");
    }
    program += "\nbegin\nend.\n";
    std::ofstream(dir / "GenApp.dpr") << program;
    db::RootDatabase& database = host.db();
    db::env_options::set(database, db::EnvOptions{});
    // The files must exist by now, since the result is dereferenced directly here and for each
    // unit below.
    const db::SourceFile main = *database.intern_existing_file((dir / "GenApp.dpr").string());
    project = db::project::create(database, db::ProjectData{"GenApp", {}, main, main});
    db::project_group::set_projects(database, {project});
    for (int u = 0; u < kUnits; ++u) {
      const db::SourceFile file = *database.intern_existing_file((dir / ("Unit" + std::to_string(u) + ".pas")).string());
      // Unit0 is kept apart as the source file of the page benchmark; the formatting benchmark
      // takes the whole list of units.
      if (u == 0) first_unit = file;
      units.push_back(db::unit_module::unit(database, db::resolve_project_unit(database, project, file)));
    }
  }
  ~World() {
    // With an error code a failed removal is ignored; the throwing overload would end the process
    // from inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_LoadCompactPage(benchmark::State& state) {
  support::log::set_level(support::log::Level::Warn);
  World world;
  db::RootDatabase& database = world.host.db();
  const lumenar::editor::DocEditorMode mode{lumenar::editor::DocEditorMode::Kind::Design, true};
  // Rendered once before timing, so that the loop runs on a warm database and a page that can't be
  // rendered skips the benchmark with its message. Unit0.T3 exists only while kClassesPerUnit is
  // at least 4.
  auto warm = lumenar::editor::render_element_page(database, world.project, world.first_unit, "Unit0.T3", mode,
                                                   lumenar::editor::DocEditorLayout::Compact);
  if (!warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto page = lumenar::editor::render_element_page(database, world.project, world.first_unit, "Unit0.T3", mode,
                                                     lumenar::editor::DocEditorLayout::Compact);
    benchmark::DoNotOptimize(page);
  }
}
// Only aggregates over the nine repetitions are printed, among them the median.
BENCHMARK(BM_LoadCompactPage)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FormatProject(benchmark::State& state) {
  support::log::set_level(support::log::Level::Warn);
  World world;
  db::RootDatabase& database = world.host.db();
  size_t comments = 0;
  for (db::Unit u : world.units) comments += db::unit::doc_comments(database, u).size();
  // The units were written with bare line feeds, while these settings ask for CrLf.
  const lumenar::editor::DocFormatSettings settings{60, korvex::xmldoc::LineEnding::CrLf};
  size_t edits = 0;
  // An untimed pass that warms the database and counts the edits over all files. The count must
  // equal the number of comments, or items_per_second would include comments that were left alone.
  for (const auto& f : lumenar::editor::format_units(database, world.units, settings)) edits += f.edits.size();
  if (edits != comments) {
    state.SkipWithError("not every comment was rewritten");
    return;
  }
  for (auto _ : state) {
    // The edits are dropped and not applied to the files here, so each iteration formats the same
    // text.
    auto out = lumenar::editor::format_units(database, world.units, settings);
    benchmark::DoNotOptimize(out);
  }
  // One iteration counts as all comments: 10 iterations over 5,000 comments would report 50,000
  // items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * comments));
  state.counters["comments"] = static_cast<double>(comments);
}
BENCHMARK(BM_FormatProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
