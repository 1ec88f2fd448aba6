// The language server under a long session, as an editor drives it: a
// generated group of 800 units in two projects is loaded ten times (each
// load followed by a symbol search and a hover in every unit, so every
// unit is analysed), then 2,000 pairs of a
// whole-text change and a hover on the changed unit, then 3,000 completion
// requests that the client does not read until the server has stopped
// producing. Prints the server's resident memory after the first and the
// tenth load, its peak, and the latency percentiles; the peak should stay
// under twice the memory after the first load.
// Usage: server_soak [units (800)] [pairs (2000)] [completions (3000)]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/insight_host_client.h"
#include "support/json/write.h"

// Generates a group of chained Pascal units on disk, then drives one server process through loads,
// edits and unread completions, reporting memory and latency after each phase. The generator
// records one call site per class, and every later hover or completion takes its position from
// that list. All phases share the one process, so memory kept from one counts in the next, and the
// reading after the first load is the baseline for the final ratio. Edits change only the texts
// held here and sent to the server, not the files on disk.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Also the stride of the recorded places: each class adds one, so unit u's first place is at u *
// kClasses.
constexpr int kClasses = 8;

// `unit` indexes the group's units and texts; line and character count from zero, as the protocol
// does.
struct SoakPlace {
  int unit = 0;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// `units` and `texts` run in parallel by unit number. A text equals its file until the pair phase
// appends edits to it.
struct SoakGroup {
  fs::path dir;
  std::vector<fs::path> units;
  std::vector<std::string> texts;
  std::vector<SoakPlace> calls;  // inside a call's name in a method body
  std::size_t lines = 0;
};

// One unit of classes with documented methods whose bodies call one
// another and a helper of the unit before.
std::string soak_unit(int k, int first, std::vector<SoakPlace>& calls) {
  std::string t = fmt::format("unit S{};\n\ninterface\n\n", k);
  // A project's first unit uses nothing, so the chain stays inside the project: with 800 units, S0
  // and S400 each start one.
  if (k > first) t += fmt::format("uses\n  S{};\n\n", k - 1);
  t += "type\n";
  for (int j = 0; j < kClasses; ++j) {
    // Each class derives from the one before: TNode5_3 is class(TNode5_2), while TNode5_0 has no
    // named ancestor.
    t += fmt::format("  /// <summary>Node {0} of unit {1}.</summary>\n  TNode{1}_{0} = class{2}\n  public\n"
                     "    Value: Integer;\n    /// <summary>Steps.</summary>\n    procedure Step{0}(A: Integer); virtual;\n"
                     "    /// <summary>Computes.</summary>\n    function Calc{0}(B: Integer): Integer;\n  end;\n\n",
                     j, k, j ? fmt::format("(TNode{}_{})", k, j - 1) : "");
  }
  t += fmt::format("function Helper{}(X: Integer): Integer;\n\nimplementation\n\n", k);
  t += fmt::format("function Helper{}(X: Integer): Integer;\nbegin\n  Result := X{};\nend;\n\n", k,
                   k > first ? fmt::format(" + Helper{}(X)", k - 1) : "");
  for (int j = 0; j < kClasses; ++j) {
    t += fmt::format("procedure TNode{0}_{1}.Step{1}(A: Integer);\nbegin\n", k, j);
    // Counted after the method's `begin` and before its body line is added: the number of newlines
    // so far is the zero-based number of the line that comes next.
    const auto line = static_cast<std::uint32_t>(std::count(t.begin(), t.end(), '\n'));
    // The measured prefix must match the start of the body line below. It is 13 characters long,
    // which puts the position between `Ca` and `lc`, so a completion there has a prefix to work
    // with.
    calls.push_back({k, line, static_cast<std::uint32_t>(fmt::format("  Value := Ca").size())});
    t += fmt::format("  Value := Calc{0}(A) + Helper{1}(A);\nend;\n\n", j, k);
    t += fmt::format("function TNode{0}_{1}.Calc{1}(B: Integer): Integer;\nbegin\n  Result := B * Value;\nend;\n\n", k, j);
  }
  return t + "end.\n";
}

// Units are appended in ascending number across both projects, so S{k} sits at index k; the
// position builder relies on that.
SoakGroup soak_generate(int unit_count) {
  SoakGroup g;
  g.dir = fs::temp_directory_path() / fmt::format("lumenar-server-soak-{}", getpid());
  fs::create_directories(g.dir);
  std::string group = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <ItemGroup>\n";
  const int per_project = unit_count / 2;
  for (int p = 0; p < 2; ++p) {
    std::string uses;
    const int first = p * per_project;
    for (int k = first; k < first + per_project; ++k) {
      const fs::path file = g.dir / fmt::format("S{}.pas", k);
      g.texts.push_back(soak_unit(k, first, g.calls));
      g.lines += static_cast<std::size_t>(std::count(g.texts.back().begin(), g.texts.back().end(), '\n'));
      std::ofstream(file) << g.texts.back();
      g.units.push_back(file);
      uses += fmt::format("{}  S{} in 'S{}.pas'", k > first ? ",\n" : "", k, k);
    }
    group += bench::write_program_project(g.dir, fmt::format("P{}", p), uses);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server is asked to load it.
  std::ofstream(g.dir / "Soak.groupproj") << group << "  </ItemGroup>\n</Project>\n";
  return g;
}

std::string soak_uri(const fs::path& p) { return "file://" + p.string(); }

std::string soak_position(const SoakGroup& g, const SoakPlace& p) {
  return fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})",
                     soak_uri(g.units[static_cast<std::size_t>(p.unit)]), p.line, p.character);
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe whose reader has exited then returns an error instead of killing this
  // process.
  signal(SIGPIPE, SIG_IGN);
  const int unit_count = argc > 1 ? std::atoi(argv[1]) : 800;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int completions = argc > 3 ? std::atoi(argv[3]) : 3000;
  SoakGroup g = soak_generate(unit_count);
  std::printf("generated %d units, %zu lines in %s\n", unit_count, g.lines, g.dir.c_str());
  // The fixed seed repeats the same places from run to run. Pairs and completions draw from one
  // generator, so changing the number of pairs also moves the completions.
  std::mt19937 rng(7);
  auto place = [&] { return g.calls[std::uniform_int_distribution<std::size_t>(0, g.calls.size() - 1)(rng)]; };
  {
    bench::InsightHostClient host(LUMENAR_INSIGHT_HOST);
    // With UTF-8 positions a character offset is a byte offset, which is what the string sizes in
    // the generator give.
    host.request("initialize", R"({"capabilities":{"general":{"positionEncodings":["utf-8"]}}})");
    host.notify("initialized", "{}");
    const std::string load = fmt::format(R"({{"uris":["{}"]}})", soak_uri(g.dir / "Soak.groupproj"));
    std::vector<double> loads;
    double after_first = 0;
    for (int i = 0; i < 10; ++i) {
      loads.push_back(bench::timed_ms([&] {
        host.request("tarnwell/workspace/load", load);
        host.request("workspace/symbol", R"({"query":"Calc"})");
        // Every unit's bodies analysed: a hover in each.
        for (std::size_t u = 0; u < g.units.size(); ++u)
          host.request("textDocument/hover", soak_position(g, g.calls[u * kClasses]));
      }));
      const double rss = host.mib("VmRSS");
      if (i == 0) after_first = rss;
      std::printf("  load %d: %.0f MiB\n", i + 1, rss);
    }
    const double after_tenth = host.mib("VmRSS");
    // The first load is reported apart, so the percentiles cover the nine later ones.
    std::printf("load, symbol search and a hover per unit: first %.0f ms, later p50 %.0f ms, p95 %.0f ms\n", loads[0],
                bench::percentile({loads.begin() + 1, loads.end()}, 0.5),
                bench::percentile({loads.begin() + 1, loads.end()}, 0.95));
    std::printf("resident memory after the first load %.0f MiB, after the tenth %.0f MiB\n", after_first, after_tenth);

    // Change and hover: a unit opened, its whole text replaced, a hover in it.
    std::vector<double> pair_ms;
    // Edits sent per unit, serving as both the open flag and the version: didOpen sends version 1,
    // the first change raises the count to 1 and sends 2, the next sends 3.
    std::vector<int> opened(g.units.size(), 0);
    for (int i = 0; i < pairs; ++i) {
      const SoakPlace p = place();
      const auto u = static_cast<std::size_t>(p.unit);
      const std::string uri = soak_uri(g.units[u]);
      std::string quoted;
      if (!opened[u]) {
        support::json::append_quoted(quoted, g.texts[u]);
        host.notify("textDocument/didOpen",
                    fmt::format(R"({{"textDocument":{{"uri":"{}","languageId":"pascal","version":1,"text":{}}}}})",
                                uri, quoted));
      }
      // The edit is a Pascal comment after the final `end.`, so the recorded lines above it stay
      // valid however often the unit changes.
      g.texts[u] += fmt::format("{{ edit {} }}\n", i);
      quoted.clear();
      support::json::append_quoted(quoted, g.texts[u]);
      ++opened[u];
      if (i % 250 == 0) std::printf("  pair %d: %.0f MiB\n", i, host.mib("VmRSS"));
      // A notification gets no answer, so the hover's answer ends the measurement. The text is
      // quoted beforehand and not timed.
      pair_ms.push_back(bench::timed_ms([&] {
        host.notify("textDocument/didChange",
                    fmt::format(R"({{"textDocument":{{"uri":"{}","version":{}}},"contentChanges":[{{"text":{}}}]}})",
                                uri, opened[u] + 1, quoted));
        host.request("textDocument/hover", soak_position(g, p));
      }));
    }
    std::printf("didChange then hover (%d pairs): p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n", pairs,
                bench::percentile(pair_ms, 0.5), bench::percentile(pair_ms, 0.95), bench::percentile(pair_ms, 0.99));
    std::printf("resident memory after the pairs %.0f MiB\n", host.mib("VmRSS"));

    // Completions nobody reads until the server stops producing.
    std::vector<int> ids;
    for (int i = 0; i < completions; ++i) ids.push_back(host.send("textDocument/completion", soak_position(g, place())));
    // No real reading equals -1, so the first sample cannot count as idle.
    long ticks = -1;
    int still = 0;
    const auto unread_start = Clock::now();
    while (still < 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long now = host.cpu_ticks();
      // Ten unchanged samples in a row, about one second without CPU use, mean the server has
      // stopped; any progress restarts the count. The reported seconds include that idle second.
      still = now == ticks ? still + 1 : 0;
      ticks = now;
    }
    const double unread_s = std::chrono::duration<double>(Clock::now() - unread_start).count();
    // VmHWM is a high-water mark that never falls, so this covers the loads and pairs too.
    const double peak_unread = host.mib("VmHWM");
    std::size_t bytes = 0;
    const double read_ms = bench::timed_ms([&] {
      for (int id : ids) bytes += host.await(id).size();
    });
    std::printf("%d unread completions: the server stopped producing after %.1f s; then read in %.0f ms, %.0f MiB "
                "of answers\n",
                completions, unread_s, read_ms, static_cast<double>(bytes) / (1 << 20));
    // Read again because delivering the answers may raise the peak, and before shutdown, while the
    // process still exists.
    const double peak = host.mib("VmHWM");
    // The comparison is strict: 500 MiB after the first load and a peak of 900 gives 1.80 and ok,
    // a peak of 1000 gives MISSED. The exit status is 0 either way.
    std::printf("peak resident memory %.0f MiB (%.0f MiB while the answers were unread): %.2f times the memory after "
                "the first load (target under 2) %s\n",
                peak, peak_unread, peak / after_first, peak < 2 * after_first ? "ok" : "MISSED");
    host.request("shutdown", "null");
    host.notify("exit", "null");
  }
  // The client's scope has ended by now, so the folder is removed after the client is destroyed.
  fs::remove_all(g.dir);
  return 0;
}
