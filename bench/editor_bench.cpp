// The editor's caret requests over Free Pascal's rtl/objpas/typinfo.pp (read
// in place), warm, through their routes as `lumenar server` answers them:
// "lumenar/enclosingElement" at carets spread over the file, and
// "lumenar/structure" of the whole file. The Documentation Lens asks for
// both after each caret move.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/front/database_front_end.h"
#include "korvex/server/routing.h"
#include "korvex/server/server.h"
#include "lumenar/editor/routes.h"
#include "support/json/parse.h"
#include "support/log/log.h"

namespace {

namespace ks = korvex::server;
namespace json = support::json;

constexpr const char* kFolder = "/usr/share/fpcsrc/3.2.2/rtl/objpas";
constexpr const char* kFile = "/usr/share/fpcsrc/3.2.2/rtl/objpas/typinfo.pp";
constexpr std::uint32_t kLines = 3490;

struct Editor {
  ks::Server server{ks::ServerConfig{}};
  ks::Router router;
  std::int32_t next_id = 1;

  Editor() {
    for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis"})
      support::log::set_target_level(target, support::log::Level::Off);
    lumenar::editor::add_editor_routes(router);
    korvex::db::env_options::set(server.db(), korvex::db::EnvOptions{});
    (void)korvex::db::parse_corpus(server.db(), kFolder, 3);
    // The corpus project lists no source files: it answers as the active one.
    server.set_active_project(korvex::db::project_group::projects(server.db()).at(0).value);
  }

  ks::Response call(const char* method, const std::string& params) {
    return router.dispatch_message(server, ks::Request{ks::RequestId{next_id++}, method, *json::parse(params)});
  }
};

Editor& editor() {
  static Editor e;
  return e;
}

const std::string kDoc = std::string(R"({"textDocument": {"uri": "file://)") + kFile + R"("})";

void BM_EnclosingElement(benchmark::State& state) {
  if (!std::filesystem::exists(kFile)) return state.SkipWithError("no typinfo.pp");
  Editor& e = editor();
  (void)e.call("lumenar/structure", kDoc + "}");  // warm: the unit is parsed
  std::uint32_t line = 0;
  for (auto _ : state) {
    line = (line + 97) % kLines;
    ks::Response r = e.call("lumenar/enclosingElement", kDoc + R"(, "position": {"line": )" + std::to_string(line) +
                                                            R"(, "character": 6}})");
    if (r.error) return state.SkipWithError(r.error->message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EnclosingElement)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Structure(benchmark::State& state) {
  if (!std::filesystem::exists(kFile)) return state.SkipWithError("no typinfo.pp");
  Editor& e = editor();
  (void)e.call("lumenar/structure", kDoc + "}");
  for (auto _ : state) {
    ks::Response r = e.call("lumenar/structure", kDoc + "}");
    if (r.error) return state.SkipWithError(r.error->message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Structure)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
