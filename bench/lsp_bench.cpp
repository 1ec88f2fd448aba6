// The language server's position and symbol requests over pipes, on a
// generated project group of about a million lines: 2,000 units in a uses
// chain, each with a class hierarchy and method bodies, one class with 500
// descendants across the units and one unit of 10,000 lines. Prints the
// first request after the load, then p50/p95/p99 per request kind after
// warm-up, and the server's peak resident memory.
// Usage: lsp_bench [units (2000)] [samples per kind (200)]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/insight_host_client.h"
#include "support/json/parse.h"
#include "support/json/write.h"

// Writes a Pascal project to a temporary directory, remembering where each generated call stands,
// then drives a language server through a client and times its answers. Those remembered places
// supply the positions for hover, definition and completion. The order of phases matters: load,
// one first hover, a warm-up query, the read requests, and last the edits. The 95th percentile of
// each series is set against its target, and the directory is deleted once the client has gone out
// of scope.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kClassesPerUnit = 16;
// Units 1 to 500 hold one descendant each, so a run with fewer than 501 units has fewer: 100 units
// give 99.
constexpr int kDescendants = 500;
constexpr int kBigClasses = 330;  // about 10,000 lines

// A position as the protocol counts it, with line and character from zero. `unit` is an index into
// Generated::units.
struct Place {
  int unit = 0;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

struct Generated {
  fs::path dir;
  std::vector<fs::path> units;
  std::vector<Place> calls;  // the middle of a call's name in a method body
  int big_unit = 0;
  std::size_t lines = 0;
};

// One unit: a chain of classes, each with a virtual method and a function,
// their bodies calling one another and the unit's helper.
std::string unit_text(int k, int classes, std::vector<Place>& calls, std::size_t& lines) {
  std::string t = fmt::format("unit U{};\n\ninterface\n\n", k);
  // Unit 1 has only U0 to name; from unit 2 on, the previous unit joins it. Each unit thus reaches
  // all earlier ones through the chain, and U0 stays directly visible for TRoot.
  if (k == 1) t += "uses\n  U0;\n\n";
  if (k > 1) t += fmt::format("uses\n  U0, U{};\n\n", k - 1);
  t += "type\n";
  if (k == 0) t += "  TRoot = class\n  public\n    procedure Run; virtual;\n  end;\n\n";
  if (k >= 1 && k <= kDescendants)
    t += fmt::format("  TLeaf{0} = class(TRoot)\n  public\n    procedure Run; override;\n  end;\n\n", k);
  // Each class descends from the one before it, so the inheritance chain is 16 deep in an ordinary
  // unit and 330 deep in the big one.
  for (int j = 0; j < classes; ++j) {
    if (j == 0)
      t += fmt::format("  TNode{}_{} = class\n", k, j);
    else
      t += fmt::format("  TNode{0}_{1} = class(TNode{0}_{2})\n", k, j, j - 1);
    t += fmt::format("  public\n    Value{0}: Integer;\n    procedure Step{0}(A: Integer); virtual;\n"
                     "    function Calc{0}(B: Integer): Integer;\n  end;\n\n",
                     j);
  }
  t += fmt::format("function Helper{}(X: Integer): Integer;\n\nimplementation\n\n", k);
  if (k == 0) t += "procedure TRoot.Run;\nbegin\nend;\n\n";
  if (k >= 1 && k <= kDescendants) t += fmt::format("procedure TLeaf{}.Run;\nbegin\n  inherited Run;\nend;\n\n", k);
  t += fmt::format("function Helper{}(X: Integer): Integer;\nbegin\n  Result := X + 1;\nend;\n\n", k);
  for (int j = 0; j < classes; ++j) {
    t += fmt::format("procedure TNode{0}_{1}.Step{1}(A: Integer);\nvar\n  L: Integer;\nbegin\n  L := A + Value{1};\n",
                     k, j);
    // The newlines written so far equal the zero-based number of the line appended next, so this
    // has to be counted before the call is added.
    const std::size_t line = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    t += fmt::format("  Value{0} := Calc{0}(L);\n", j);
    // The column is the length of the text up to the middle of the name. For j = 0, `  Value0 :=
    // Ca` is 14 long, so the position falls inside `Calc0`. The text is plain ASCII, so bytes and
    // characters agree.
    calls.push_back({k, static_cast<std::uint32_t>(line),
                     static_cast<std::uint32_t>(fmt::format("  Value{0} := Ca", j).size())});
    t += fmt::format("  if L > 10 then\n    Value{0} := Helper{1}(L)\n  else\n    Value{0} := L * 2;\nend;\n\n", j, k);
    t += fmt::format("function TNode{0}_{1}.Calc{1}(B: Integer): Integer;\nbegin\n  if B > 0 then\n"
                     "    Result := B * Value{1}\n  else\n    Result := Helper{0}(B);\nend;\n\n",
                     k, j);
  }
  t += "end.\n";
  lines += static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  return t;
}

// The process id in the directory name keeps parallel runs apart. The unit in the middle of the
// chain is the big one, and unit_text adds its calls and line count to the result as it goes.
Generated generate(int unit_count) {
  Generated g;
  g.dir = fs::temp_directory_path() / fmt::format("lumenar-lsp-bench-{}", getpid());
  fs::create_directories(g.dir);
  g.big_unit = unit_count / 2;
  std::string uses;
  for (int k = 0; k < unit_count; ++k) {
    const fs::path file = g.dir / fmt::format("U{}.pas", k);
    std::ofstream(file) << unit_text(k, k == g.big_unit ? kBigClasses : kClassesPerUnit, g.calls, g.lines);
    g.units.push_back(file);
    // The separator goes before every entry but the first, and the closing semicolon is added when
    // the program is written.
    uses += fmt::format("{}  U{} in 'U{}.pas'", k ? ",\n" : "", k, k);
  }
  std::ofstream(g.dir / "Bench.dpr") << "program Bench;\n\nuses\n" << uses << ";\n\nbegin\nend.\n";
  std::ofstream(g.dir / "Bench.dproj")
      << "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <PropertyGroup>\n"
         "    <MainSource>Bench.dpr</MainSource>\n    <AppType>Console</AppType>\n  </PropertyGroup>\n</Project>\n";
  return g;
}

// The path goes in as it is, without percent-encoding, so it must hold no character that a URI
// would need escaped.
std::string file_uri(const fs::path& p) { return "file://" + p.string(); }

std::string position_params(const Generated& g, const Place& p) {
  // The doubled braces are fmt's escape for the literal braces of the JSON.
  return fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})",
                     file_uri(g.units[p.unit]), p.line, p.character);
}

// The target is compared with the 95th percentile of `ms`, not with the median.
struct Series {
  std::string name;
  double target_ms;
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to the pipe of a server that has exited would kill the benchmark by
  // signal instead of failing the write.
  signal(SIGPIPE, SIG_IGN);
  const int unit_count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 200;
  Generated g = generate(unit_count);
  std::printf("generated %d units, %zu lines in %s\n", unit_count, g.lines, g.dir.c_str());

  // The fixed seed repeats the same sequence of places on each run with the same arguments.
  std::mt19937 rng(42);
  // Uniform over calls, not over units. With 2,000 units there are 1999 * 16 + 330 = 32314 calls,
  // so about one pick in a hundred lands in the big unit.
  auto place = [&] { return g.calls[std::uniform_int_distribution<std::size_t>(0, g.calls.size() - 1)(rng)]; };
  {
    bench::InsightHostClient host(LUMENAR_INSIGHT_HOST);
    // Asks for positions in UTF-8 units, which are byte columns.
    host.request("initialize", R"({"capabilities":{"general":{"positionEncodings":["utf-8"]}}})");
    host.notify("initialized", "{}");
    const double load = bench::timed_ms([&] {
      host.request("tarnwell/workspace/load", fmt::format(R"({{"uris":["{}"]}})", file_uri(g.dir / "Bench.dproj")));
    });
    std::string sample;
    // Taken before the warm-up, so it carries whatever analysis the load left undone. The reply is
    // kept to print its first 160 characters.
    const double first = bench::timed_ms([&] { sample = host.request("textDocument/hover", position_params(g, place())); });
    std::printf("load %.1f ms; first hover after the load %.1f ms (reported, not targeted): %.160s\n", load, first,
                sample.c_str());

    // Warm-up: every unit analysed once.
    const double warm = bench::timed_ms([&] {
      host.request("workspace/symbol", R"({"query":"Calc"})");
    });
    std::printf("warm-up (workspace/symbol over every unit) %.1f ms\n", warm);

    // The loops below address these entries by index, and the table prints them in this order, so
    // inserting one in the middle would shift the samples to the wrong names.
    std::vector<Series> series{{"hover", 50, {}},
                               {"definition", 50, {}},
                               {"completion", 100, {}},
                               {"didChange then hover", 200, {}},
                               {"documentSymbol (10,000-line unit)", 100, {}},
                               {"subtypes (500 descendants)", 100, {}},
                               {"workspace/symbol", 50, {}},
                               {"subtypes, again without a write between", 100, {}},
                               {"workspace/symbol, again without a write", 50, {}}};
    const std::string big_uri = file_uri(g.units[g.big_unit]);
    int edits = 0;
    // Reads first, then the edits: an edit invalidates what depends on the
    // edited unit, which the reads after it would pay for.
    for (int i = 0; i < samples; ++i) {
      series[0].ms.push_back(bench::timed_ms([&] { host.request("textDocument/hover", position_params(g, place())); }));
      series[1].ms.push_back(bench::timed_ms([&] { host.request("textDocument/definition", position_params(g, place())); }));
      series[2].ms.push_back(bench::timed_ms([&] { host.request("textDocument/completion", position_params(g, place())); }));
      series[4].ms.push_back(bench::timed_ms([&] {
        host.request("textDocument/documentSymbol", fmt::format(R"({{"textDocument":{{"uri":"{}"}}}})", big_uri));
      }));
      series[5].ms.push_back(
          bench::timed_ms([&] { host.request("typeHierarchy/subtypes", R"({"item":{"data":"Bench:U0|U0.TRoot"}})"); }));
      const char* queries[] = {"Calc", "TNode1", "Helper", "Step", "Value"};
      series[6].ms.push_back(bench::timed_ms([&] {
        host.request("workspace/symbol", fmt::format(R"({{"query":"{}"}})", queries[i % 5]));
      }));
      // Every cursor request writes the cursor twice, and each write makes
      // the next package-wide query verify what it read; asked again with
      // no write between, they answer from their memos.
      series[7].ms.push_back(
          bench::timed_ms([&] { host.request("typeHierarchy/subtypes", R"({"item":{"data":"Bench:U0|U0.TRoot"}})"); }));
      // Moves on by one entry so that it does not repeat the query just asked: round 0 asks for
      // `Calc` above and `TNode1` here.
      series[8].ms.push_back(bench::timed_ms([&] {
        host.request("workspace/symbol", fmt::format(R"({{"query":"{}"}})", queries[(i + 1) % 5]));
      }));
    }
    for (int i = 0; i < samples; ++i) {
      const Place p = place();
      // The text comes from disk in each round, and the edits go only to the server, so every
      // round starts from the unit as it was generated.
      std::ifstream in(g.units[p.unit]);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string uri = file_uri(g.units[p.unit]);
      std::string quoted;
      support::json::append_quoted(quoted, text);
      host.notify("textDocument/didOpen",
                  fmt::format(R"({{"textDocument":{{"uri":"{}","languageId":"pascal","version":1,"text":{}}}}})", uri,
                              quoted));
      // Not timed: the server has answered for the opened text before the clock starts, which
      // leaves only the cost of the change in the sample.
      host.request("textDocument/hover", position_params(g, p));
      // The comment lands after the final `end.`, so the position chosen above stays valid. The
      // counter makes each edit's text new, even when a unit is picked again.
      text += fmt::format("{{ edit {} }}\n", ++edits);
      quoted.clear();
      support::json::append_quoted(quoted, text);
      // A notification has no reply, so the hover sent behind it shows when the change has taken
      // effect. Quoting the text is done beforehand to keep it out of the time.
      series[3].ms.push_back(bench::timed_ms([&] {
        host.notify("textDocument/didChange",
                    fmt::format(R"({{"textDocument":{{"uri":"{}","version":2}},"contentChanges":[{{"text":{}}}]}})",
                                uri, quoted));
        host.request("textDocument/hover", position_params(g, p));
      }));
      // A later round may pick the same unit and open it again at version 1, so it is closed here.
      host.notify("textDocument/didClose", fmt::format(R"({{"textDocument":{{"uri":"{}"}}}})", uri));
    }
    const std::string subtypes = host.request("typeHierarchy/subtypes", R"({"item":{"data":"Bench:U0|U0.TRoot"}})");
    auto parsed = support::json::parse(subtypes);
    // A reply that does not parse or has no result array is reported as 0 items. From 501 units up
    // the expected count is 500, as only the TLeaf classes descend from TRoot.
    const support::json::Value* result = parsed ? parsed->as_object().find("result") : nullptr;
    std::printf("subtypes of TRoot: %zu items\n", result && result->is_array() ? result->as_array().size() : 0);
    std::printf("%-36s %9s %9s %9s %9s\n", "request", "p50 ms", "p95 ms", "p99 ms", "target");
    // A missed target shows only in the table; the exit status stays 0.
    for (const Series& s : series)
      std::printf("%-36s %9.1f %9.1f %9.1f %7.0f %s\n", s.name.c_str(), bench::percentile(s.ms, 0.5), bench::percentile(s.ms, 0.95),
                  bench::percentile(s.ms, 0.99), s.target_ms, bench::percentile(s.ms, 0.95) <= s.target_ms ? "ok" : "MISSED");
    // Read before the shutdown, because the peak is a figure of the live server process.
    std::printf("peak memory of the server: %.0f MiB (target 2048)\n", host.mib("VmHWM"));
    host.request("shutdown", "null");
    host.notify("exit", "null");
  }
  // Comes after the client's scope has closed, so the sources are there for as long as the session
  // lasts.
  fs::remove_all(g.dir);
  return 0;
}
