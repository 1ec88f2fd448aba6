// The structure tree: a unit's answer sorted and loaded (20,000 records,
// five levels deep), and a project group of 50 projects with 200 units each
// built from the IDE, with and without initialising every row.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/base/utils.h"
#include "extension/ide/structure_tree.h"
#include "extension/ide/structure_tree_data_provider.h"
#include "extension/ide/tests/counting_doc_provider.h"
#include "extension/jsonrpc/file_uri.h"
#include "platform/ide/fake_ide.h"

namespace {

using extension::ide::TFileNode;
using extension::ide::TNodeData;
using extension::ide::TStructureTreeDataProvider;
using extension::ide::TVirtualNodeInitStates;
using extension::jsonrpc::TSymbolKind;
using extension::lsp::TDocumentStructureNode;

// Fan-out 7 over five levels: 7 + 49 + 343 + 2,401 + 16,807 = 19,607 records,
// names in random order.
std::vector<TDocumentStructureNode> bench_records() {
  // The fixed seed gives the same names on each run, so the timings of separate runs come from
  // sorting the same input.
  std::mt19937 rng(71);
  std::vector<TDocumentStructureNode> top;
  // A lambda cannot name itself, so fill receives itself as `self`. The level being filled is
  // passed by reference, and depth runs from 0 to 4.
  auto fill = [&](auto& self, std::vector<TDocumentStructureNode>& level, const std::string& prefix, int depth) -> void {
    for (int i = 0; i < 7; ++i) {
      TDocumentStructureNode node;
      // A name may occur twice, since 19,607 draws come from 100,000 values. ElementId tells such
      // records apart, as it is built from the position in the tree: "Unit1.3.0" is the first
      // child of the fourth class.
      node.Name = "Name" + std::to_string(rng() % 100000);
      node.Kind = depth == 0 ? TSymbolKind::skClass : TSymbolKind::skMethod;
      node.ElementId = prefix + "." + std::to_string(i);
      node.Cref = "M:" + node.ElementId;
      node.Detail = "(A: Integer)";
      // The children are filled while node is still a local: its ElementId serves as their prefix
      // by reference, and the move into level below would take it away.
      if (depth < 4) self(self, node.Children, node.ElementId, depth + 1);
      level.push_back(std::move(node));
    }
  };
  fill(fill, top, "Unit1", 0);
  return top;
}

void BM_SortAndLoadUnit(benchmark::State& state) {
  const std::vector<TDocumentStructureNode> records = bench_records();
  for (auto _ : state) {
    // The sort works in place, so it needs an unsorted copy per iteration, and the copying is kept
    // off the clock.
    state.PauseTiming();
    std::vector<TDocumentStructureNode> answer = records;
    state.ResumeTiming();
    extension::ide::SortNodesByName(answer);
    // The node is new in each iteration, so loading starts from an empty file. Its destruction and
    // that of the answer come after ResumeTiming and count in the time.
    TFileNode file("C:\\src\\Unit1.pas", "");
    file.LoadFromSymbols(answer);
    benchmark::DoNotOptimize(file.IdNodeCount());
  }
  // A fixed figure that follows from the fan-out and depth in bench_records and has to change with
  // them.
  state.counters["nodes"] = 19607;
}
BENCHMARK(BM_SortAndLoadUnit)->Unit(benchmark::kMillisecond);

// The whole expansion through the provider: the request task, the copy of
// its answer, the sort and the load.
void BM_ExpandUnitThroughProvider(benchmark::State& state) {
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  auto project = ide.AddProject("C:\\src\\App.dproj");
  project->modules = {{"C:\\src\\Unit1.pas", ""}};
  auto docs = std::make_shared<extension::ide::testing::CountingDocProvider>();
  docs->structures[extension::jsonrpc::FilePathToUri("C:\\src\\Unit1.pas")] = bench_records();
  for (auto _ : state) {
    TStructureTreeDataProvider provider(ide, docs);
    // Null stands for the root. The walk goes from root to project to unit, and the count asked of
    // the unit in the last line is the step that brings in the records.
    provider.GetChildCount(nullptr);
    auto* app = provider.GetChild(nullptr, 0);
    provider.GetChildCount(app);
    benchmark::DoNotOptimize(provider.GetChildCount(provider.GetChild(app, 0)));
  }
}
BENCHMARK(BM_ExpandUnitThroughProvider)->Unit(benchmark::kMillisecond);

// Member order matters: main_thread is built before the IDE and destroyed after it.
struct BenchGroup {
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  BenchGroup() {
    ide.OpenProjectGroup("C:\\src\\Group.groupproj");
    std::mt19937 rng(50);
    for (int p = 0; p < 50; ++p) {
      const std::string name = "Project" + std::to_string(p);
      auto project = ide.AddProject("C:\\src\\" + name + "\\" + name + ".dproj");
      project->target_name = "C:\\out\\" + name + ".exe";
      for (int u = 0; u < 200; ++u) {
        // Unit numbers are random, so the modules arrive unsorted and a name may repeat within a
        // project. Every third unit, from u = 0 to 198, gets a form name: 67 of the 200.
        project->modules.push_back({"C:\\src\\" + name + "\\Unit" + std::to_string(rng() % 100000) + ".pas",
                                    u % 3 == 0 ? "Form" + std::to_string(u) : std::string()});
      }
      project->modules.push_back({"C:\\src\\" + name + "\\Resources.rc", ""});
    }
  }
};

void BM_BuildGroup(benchmark::State& state) {
  BenchGroup group;
  auto docs = std::make_shared<extension::ide::testing::CountingDocProvider>();
  for (auto _ : state) {
    TStructureTreeDataProvider provider(group.ide, docs);
    int rows = provider.GetChildCount(nullptr);
    for (int i = 0; i < 50; ++i) rows += provider.GetChildCount(provider.GetChild(nullptr, i));
    benchmark::DoNotOptimize(rows);
  }
  // Worked out from the group's shape as 10,050, one row per project and per unit. It is not the
  // sum taken in the loop, and it leaves out the resource script that each project also lists.
  state.counters["rows"] = 50 + 50 * 200;
}
BENCHMARK(BM_BuildGroup)->Unit(benchmark::kMillisecond);

// The same, with every row's display record filled as a fully expanded
// view would.
void BM_BuildGroupAndInitRows(benchmark::State& state) {
  BenchGroup group;
  auto docs = std::make_shared<extension::ide::testing::CountingDocProvider>();
  for (auto _ : state) {
    TStructureTreeDataProvider provider(group.ide, docs);
    const int projects = provider.GetChildCount(nullptr);
    for (int i = 0; i < projects; ++i) {
      auto* project = provider.GetChild(nullptr, i);
      TNodeData row;
      TVirtualNodeInitStates states = 0;
      provider.InitNode(project, &row, states);
      const int units = provider.GetChildCount(project);
      for (int u = 0; u < units; ++u) {
        TNodeData unit_row;
        provider.InitNode(provider.GetChild(project, u), &unit_row, states);
        benchmark::DoNotOptimize(unit_row.Caption.size());
      }
    }
  }
}
BENCHMARK(BM_BuildGroupAndInitRows)->Unit(benchmark::kMillisecond);

// Real names: every package folder of Debian's Free Pascal sources is a
// project, its ".pas" and ".pp" files (read in place, names only) its units.
void BM_BuildGroupOfFpcPackages(benchmark::State& state) {
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  ide.OpenProjectGroup("/usr/share/fpcsrc/Fpc.groupproj");
  const std::filesystem::path root = "/usr/share/fpcsrc/3.2.2/packages";
  std::map<std::string, std::vector<platform::ide::TModuleInfo>> packages;
  std::error_code ec;
  // With the error_code overloads a missing folder ends the loop at once instead of throwing,
  // which leaves packages empty and leads to the skip below.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The first component of the relative path names the package: "fcl-base/src/a.pas" goes under
    // "fcl-base", however deep the file lies.
    const std::filesystem::path rel = std::filesystem::relative(it->path(), root);
    if (rel.empty() || rel.begin() == rel.end()) continue;
    packages[rel.begin()->string()].push_back({it->path().string(), ""});
  }
  if (packages.empty()) {
    state.SkipWithError("the Free Pascal sources are not installed");
    return;
  }
  int units = 0;
  for (auto& [name, modules] : packages) {
    auto project = ide.AddProject(root.string() + "/" + name + "/" + name + ".dproj");
    project->target_name = name + ".bpl";
    // Counting has to come before the move below, which takes the list away. The map keeps its
    // keys, so packages.size() still gives the number of projects at the end.
    for (const auto& m : modules) units += extension::base::HasFileExt(m.FileName, ".pas") ? 1 : 0;
    project->modules = std::move(modules);
  }
  auto docs = std::make_shared<extension::ide::testing::CountingDocProvider>();
  for (auto _ : state) {
    TStructureTreeDataProvider provider(ide, docs);
    const int projects = provider.GetChildCount(nullptr);
    int rows = projects;
    for (int i = 0; i < projects; ++i) rows += provider.GetChildCount(provider.GetChild(nullptr, i));
    benchmark::DoNotOptimize(rows);
  }
  state.counters["projects"] = static_cast<double>(packages.size());
  state.counters["units"] = units;
}
BENCHMARK(BM_BuildGroupOfFpcPackages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
