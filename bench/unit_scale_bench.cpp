// How the cost of the requests on one unit grows with the unit: generated
// units of 5,000, 10,000, 20,000 and 40,000 routines (half of them methods
// of documented classes of four, half documented routines at unit level,
// each implemented and calling its neighbour),
// each alone in a project, each on a fresh server. Through the code-insight
// host: the first edit after the unit was analysed (its whole text sent
// again with a line inserted in a body, then a hover, timed together),
// hover in a body and in the interface, and documentSymbol; through
// `lumenar server`: the first edit with
// "lumenar/enclosingElement", and "lumenar/structure". Prints, per size,
// the CPU time the server's main thread (where requests run) spends on each
// (medians; the machine's load does not count) and, for each request, the
// largest unit's figure against the smallest's (linear growth: 8 times; the
// hover's target at most 9).
// Usage: unit_scale_bench [largest routines (40000)] [samples (15)] [lumenar program] [insight host]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/insight_host_client.h"
#include "support/json/write.h"

namespace {

namespace fs = std::filesystem;

struct Unit {
  fs::path dir;
  fs::path file;
  fs::path project;
  std::string text;
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // inside a call's name
  std::vector<std::pair<uint32_t, uint32_t>> decls;  // inside a routine's name in the interface
  uint32_t body_line = 0;                            // a line inside the first body
};

Unit make_unit(int routines) {
  Unit u;
  u.dir = fs::temp_directory_path() / fmt::format("lumenar-unit-scale-{}-{}", getpid(), routines);
  fs::create_directories(u.dir);
  // Half the routines are methods of classes, half stand at unit level.
  const int classes = routines / 8;
  const int plain = routines / 2;
  std::string intf;
  for (int c = 0; c < classes; ++c) {
    intf += fmt::format("  /// <summary>Item {0}.</summary>\n  TItem{0} = class\n  public\n    Value: Integer;\n", c);
    for (int m = 0; m < 4; ++m)
      intf += fmt::format("    /// <summary>Step {0}.</summary>\n    function Step{0}(A: Integer): Integer;\n", m);
    intf += "  end;\n\n";
  }
  std::string t = "unit Big;\n\ninterface\n\ntype\n" + intf;
  uint32_t intf_line = static_cast<uint32_t>(std::count(t.begin(), t.end(), '\n'));
  for (int r = 0; r < plain; ++r) {
    t += fmt::format("/// <summary>Routine {0}.</summary>\nfunction Routine{0}(A: Integer): Integer;\n", r);
    u.decls.emplace_back(intf_line + 1, 12);
    intf_line += 2;
  }
  t += "\nimplementation\n\n";
  uint32_t line = static_cast<uint32_t>(std::count(t.begin(), t.end(), '\n'));
  auto body = [&](const std::string& head, const std::string& call, uint32_t column) {
    t += head + "\nbegin\n";
    line += 2;
    if (u.body_line == 0) u.body_line = line;
    u.calls.emplace_back(line, column);
    t += call + "end;\n\n";
    line += 3;
  };
  for (int c = 0; c < classes; ++c)
    for (int m = 0; m < 4; ++m)
      body(fmt::format("function TItem{}.Step{}(A: Integer): Integer;", c, m),
           fmt::format("  Result := Step{}(A) + Value;\n", (m + 1) % 4), 14);
  for (int r = 0; r < plain; ++r)
    body(fmt::format("function Routine{}(A: Integer): Integer;", r),
         fmt::format("  Result := Routine{}(A) + 1;\n", (r + 1) % plain), 16);
  t += "end.\n";
  u.text = std::move(t);
  u.file = u.dir / "Big.pas";
  std::ofstream(u.file) << u.text;
  bench::write_program_project(u.dir, "Scale", "  Big in 'Big.pas'");
  u.project = u.dir / "Scale.dproj";
  return u;
}

std::string uri_of(const fs::path& p) { return "file://" + p.string(); }

std::string doc(const Unit& u) { return fmt::format(R"({{"textDocument":{{"uri":"{}"}}}})", uri_of(u.file)); }

std::string at(const Unit& u, uint32_t line, uint32_t character) {
  return fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})", uri_of(u.file),
                     line, character);
}

void open(bench::InsightHostClient& host, const Unit& u) {
  bench::open_document(host, uri_of(u.project), uri_of(u.file), u.text);
}

// The unit's text with a line inserted in its first body, as version `v`.
std::string edit(const Unit& u, int v) {
  size_t at = 0;
  for (uint32_t l = 0; l < u.body_line; ++l) at = u.text.find('\n', at) + 1;
  std::string text = u.text.substr(0, at) + fmt::format("  A := A + {};\n", v) + u.text.substr(at);
  std::string quoted;
  support::json::append_quoted(quoted, text);
  return fmt::format(R"({{"textDocument":{{"uri":"{}","version":{}}},"contentChanges":[{{"text":{}}}]}})",
                     uri_of(u.file), v, quoted);
}

struct Row {
  int routines;
  double first_edit_hover, hover, hover_interface, document_symbol, first_edit_caret, structure;
};

// The CPU time of the server's main thread that `f` costs: the machine's
// load does not count, only the server's own work.
template <class F>
double cpu_ms(const bench::InsightHostClient& host, F&& f) {
  const double before = host.main_thread_cpu_ms();
  f();
  return host.main_thread_cpu_ms() - before;
}

template <class F>
double median_of(const bench::InsightHostClient& host, int samples, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < samples; ++i) ms.push_back(cpu_ms(host, [&] { f(i); }));
  return bench::percentile(ms, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int largest = argc > 1 ? std::atoi(argv[1]) : 40000;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string lumenar = argc > 3 && *argv[3] ? argv[3] : LUMENAR_EXE;
  const std::string insight = argc > 4 && *argv[4] ? argv[4] : LUMENAR_INSIGHT_HOST;
  std::vector<Row> rows;
  for (int routines = 5000; routines <= largest; routines *= 2) {
    const Unit u = make_unit(routines);
    Row row{routines, 0, 0, 0, 0, 0, 0};
    {
      bench::InsightHostClient host(insight);
      open(host, u);
      host.request("textDocument/hover", at(u, u.calls[0].first, u.calls[0].second));
      row.first_edit_hover = cpu_ms(host, [&] {
        host.notify("textDocument/didChange", edit(u, 2));
        host.request("textDocument/hover", at(u, u.calls[1].first + 1, u.calls[1].second));
      });
      host.notify("textDocument/didChange", edit(u, 3));
      row.hover = median_of(host, samples, [&](int i) {
        const auto& c = u.calls[(static_cast<size_t>(i) * 7919) % u.calls.size()];
        host.request("textDocument/hover", at(u, c.first + 1, c.second));
      });
      // A cursor in the interface parses the unit's head again too.
      row.hover_interface = median_of(host, samples, [&](int i) {
        const auto& d = u.decls[(static_cast<size_t>(i) * 7919) % u.decls.size()];
        host.request("textDocument/hover", at(u, d.first, d.second));
      });
      row.document_symbol = median_of(host, samples, [&](int) { host.request("textDocument/documentSymbol", doc(u)); });
      bench::shut_down(host);
    }
    {
      bench::InsightHostClient host(lumenar, {"server"});
      open(host, u);
      host.request("lumenar/enclosingElement", at(u, u.body_line, 2));
      row.first_edit_caret = cpu_ms(host, [&] {
        host.notify("textDocument/didChange", edit(u, 2));
        host.request("lumenar/enclosingElement", at(u, u.body_line, 2));
      });
      row.structure = median_of(host, samples, [&](int) { host.request("lumenar/structure", doc(u)); });
      bench::shut_down(host);
    }
    std::printf("%6d routines: first edit + hover %8.1f ms, hover %7.1f ms, hover in the interface %7.1f ms, "
                "documentSymbol %7.1f ms, first edit + caret %8.1f ms, structure %7.1f ms\n",
                row.routines, row.first_edit_hover, row.hover, row.hover_interface, row.document_symbol,
                row.first_edit_caret, row.structure);
    std::fflush(stdout);
    rows.push_back(row);
    fs::remove_all(u.dir);
  }
  if (rows.size() >= 2) {
    const Row& a = rows.front();
    const Row& b = rows.back();
    const double hover = b.hover / a.hover;
    const double hover_interface = b.hover_interface / a.hover_interface;
    std::printf("%d against %d routines (%.0f times the routines): first edit + hover %.1f times, hover %.1f times "
                "(target at most 9) %s, hover in the interface %.1f times (target at most 9) %s, documentSymbol %.1f "
                "times, first edit + caret %.1f times, structure %.1f times\n",
                b.routines, a.routines, static_cast<double>(b.routines) / a.routines,
                b.first_edit_hover / a.first_edit_hover, hover, hover <= 9 ? "ok" : "MISSED", hover_interface,
                hover_interface <= 9 ? "ok" : "MISSED", b.document_symbol / a.document_symbol,
                b.first_edit_caret / a.first_edit_caret, b.structure / a.structure);
  }
  return 0;
}
