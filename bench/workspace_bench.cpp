// The workspace bodies in process: loading a generated group of 200
// projects, and one-character ranged edits of a 20,000-line unit.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "korvex/env/file_uri.h"
#include "korvex/server/server.h"
#include "korvex/server/workspace.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"

namespace {

using namespace korvex::server;

// Binary mode keeps "\n" as written on every platform. The temporary stream is closed at the end
// of the statement, so the file is complete before anything reads it.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::unique_ptr<Server> initialized_server() {
  ServerConfig config;
  config.label = "Lumenar";
  auto server = std::make_unique<Server>(std::move(config));
  server->initialize(InitializeParams{});
  return server;
}

support::url::Url url_of(const std::string& path) { return *korvex::env::file_url_from_path(path); }

void BM_LoadGroupOf200Projects(benchmark::State& state) {
  // Keeps messages below Error out of the measured time.
  support::log::set_level(support::log::Level::Error);
  platform::fs::TempDir dir;
  std::string group = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <ItemGroup>\n";
  for (int i = 0; i < 200; ++i) {
    // Padded to three digits: 7 gives P007, and the names run from P000 to P199.
    const std::string name = fmt::format("P{:03}", i);
    std::filesystem::create_directory(dir / name);
    write(dir / (name + "/" + name + ".dpr"), fmt::format("program {};\nbegin\nend.\n", name));
    // An empty Config becomes Debug in the first property group, which makes the condition of the
    // second one true. Its define and search path therefore take part in the evaluation, and both
    // refer to their own previous value.
    write(dir / (name + "/" + name + ".dproj"),
          fmt::format("<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
                      "  <PropertyGroup>\n    <MainSource>{0}.dpr</MainSource>\n    <FrameworkType>VCL</FrameworkType>\n"
                      "    <Config Condition=\"'$(Config)'==''\">Debug</Config>\n"
                      "    <Platform Condition=\"'$(Platform)'==''\">Win32</Platform>\n  </PropertyGroup>\n"
                      "  <PropertyGroup Condition=\"'$(Config)'=='Debug'\">\n    <DCC_Define>DEBUG;$(DCC_Define)</DCC_Define>\n"
                      "    <DCC_UnitSearchPath>..\\common;$(DCC_UnitSearchPath)</DCC_UnitSearchPath>\n  </PropertyGroup>\n"
                      "</Project>\n",
                      name));
    // The path is relative to the group file and uses a backslash, as in P007\P007.dproj, although
    // the files were created above with a forward slash.
    group += fmt::format("    <Projects Include=\"{0}\\{0}.dproj\"><Dependencies/></Projects>\n", name);
  }
  write(dir / "All.groupproj", group + "  </ItemGroup>\n</Project>\n");
  const support::url::Url uri = url_of(dir / "All.groupproj");
  for (auto _ : state) {
    state.PauseTiming();
    // A new server for each iteration, so no load can profit from projects that an earlier one
    // left behind.
    auto server = initialized_server();
    state.ResumeTiming();
    auto r = load_workspace(*server, LoadWorkspaceParams{std::vector{uri}});
    // The result is tested before it is used, and the count catches a partial load, which would
    // otherwise pass for a fast one.
    if (!r || std::get<ProjectGroupInfo>(r->workspace.projects[0]).projects.size() != 200)
      state.SkipWithError("the group did not load");
    state.PauseTiming();
    // Destroyed here by hand while the timer is paused; left to the end of the scope, the
    // destruction would fall into the timed part.
    server.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadGroupOf200Projects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OneCharacterRangedEdit(benchmark::State& state) {
  support::log::set_level(support::log::Level::Error);
  platform::fs::TempDir dir;
  std::string text = "unit Big;\ninterface\nimplementation\n";
  for (int i = 0; i < 20000 - 4; ++i) text += fmt::format("procedure P{}; begin end;\n", i);
  text += "end.";
  write(dir / "Big.pas", text);
  auto server = initialized_server();
  const support::url::Url uri = url_of(dir / "Big.pas");
  did_open_text_document(*server, DidOpenTextDocumentParams{{uri, "pascal", 1, text}});
  // A fixed seed, so that runs with the same standard library edit the same lines.
  std::mt19937 rng(1);
  // Stops short of the last line. Each line in the range has at least three characters, so column
  // 3 exists on all of them, the header lines included.
  std::uniform_int_distribution<std::uint32_t> line(0, 19990);
  // The version the document was opened with; it is raised before each change, so the first edit
  // carries 2.
  std::int32_t version = 1;
  for (auto _ : state) {
    const std::uint32_t l = line(rng);
    DidChangeTextDocumentParams p;
    p.text_document = {uri, ++version};
    // Start and end are equal, so nothing is replaced and "x" is inserted: "procedure P5;" becomes
    // "proxcedure P5;". The edits add up, but the number of lines stays the same, so later
    // positions remain valid.
    p.content_changes.push_back({support::lsp::Range{{l, 3}, {l, 3}}, std::nullopt, "x"});
    did_change_text_document(*server, std::move(p));
  }
}
BENCHMARK(BM_OneCharacterRangedEdit)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
