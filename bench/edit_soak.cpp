// The language server through a long editing session, as the IDE drives it,
// on a real group: seven projects over Debian's Free Pascal packages, read
// in place (fcl-json, fcl-passrc, fcl-xml, fcl-base, fcl-process, fcl-web,
// fcl-db). Two runs, each on a fresh server:
//   1. `lumenar server`: the group loaded and fpjson.pp (4,108 lines)
//      opened, then `edits` times its whole text sent again with one line
//      inserted at a random place (the original text each time, so the unit
//      keeps its size) followed by "lumenar/enclosingElement" at a random
//      line, as the caret moves;
//   2. the code-insight host: the same group and unit, then `hovers` hovers
//      at random identifiers of the unit.
// Prints the resident memory along the way and, for each run, the memory
// after the last step against the memory after its first sixth (edit 500
// of 3,000, hover 1,000 of 6,000): at most 1.3 times (memory that levels
// off), with the latencies.
// Usage: edit_soak [edits (3000)] [hovers (6000)] [lumenar program] [insight host] [--kill]
// With --kill the servers are killed after their last step instead of shut
// down, so that a heap profiler around them reports what they held then.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/insight_host_client.h"
#include "support/json/write.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPackages = "/usr/share/fpcsrc/3.2.2/packages";
const fs::path kEdited = kPackages / "fcl-json/src/fpjson.pp";

struct Group {
  fs::path dir;
  fs::path file;  // the project group
  size_t units = 0;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A unit file whose name can be written in a uses clause and whose head
// says "unit".
bool usable_unit(const fs::path& p, std::string& name) {
  const std::string ext = p.extension().string();
  if (ext != ".pp" && ext != ".pas") return false;
  name = p.stem().string();
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  std::string head = read_all(p).substr(0, 4000);
  std::transform(head.begin(), head.end(), head.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return head.find("\nunit ") != std::string::npos || head.starts_with("unit ");
}

Group make_group() {
  Group g;
  g.dir = fs::temp_directory_path() / fmt::format("lumenar-edit-soak-{}", getpid());
  fs::create_directories(g.dir);
  const char* folders[] = {"fcl-json/src",    "fcl-passrc/src",     "fcl-xml/src",     "fcl-base/src",
                           "fcl-process/src", "fcl-web/src/base", "fcl-db/src/base"};
  std::string group = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <ItemGroup>\n";
  int p = 0;
  for (const char* folder : folders) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kPackages / folder))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string uses;
    for (const fs::path& f : files) {
      std::string name;
      if (!usable_unit(f, name)) continue;
      uses += fmt::format("{}  {} in '{}'", uses.empty() ? "" : ",\n", name, f.string());
      ++g.units;
    }
    group += bench::write_program_project(g.dir, fmt::format("P{}", p), uses);
    ++p;
  }
  g.file = g.dir / "Soak.groupproj";
  std::ofstream(g.file) << group << "  </ItemGroup>\n</Project>\n";
  return g;
}

std::string uri_of(const fs::path& p) { return "file://" + p.string(); }

std::vector<size_t> line_starts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  if (starts.back() == text.size()) starts.pop_back();
  return starts;
}

// Identifier middles as (line, byte column).
std::vector<std::pair<uint32_t, uint32_t>> identifiers(const std::string& text) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t line = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      out.emplace_back(line, static_cast<uint32_t>(i + (j - i) / 2 - line_start));
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

bool kill_at_end = false;

void close_host(bench::InsightHostClient& host) {
  if (kill_at_end) return host.kill();
  bench::shut_down(host);
}

// Memory after the last step against the memory after the first sixth.
bool report(const char* what, int reference_step, double reference, int last_step, double last) {
  const double ratio = last / reference;
  std::printf("%s: resident memory after step %d %.0f MiB, after step %d %.0f MiB: %.2f times (target at most 1.3) %s\n",
              what, reference_step, reference, last_step, last, ratio, ratio <= 1.3 ? "ok" : "MISSED");
  return ratio <= 1.3;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int edits = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int hovers = argc > 2 ? std::atoi(argv[2]) : 6000;
  const std::string lumenar = argc > 3 && *argv[3] ? argv[3] : LUMENAR_EXE;
  const std::string insight = argc > 4 && *argv[4] ? argv[4] : LUMENAR_INSIGHT_HOST;
  kill_at_end = argc > 5 && std::string_view(argv[5]) == "--kill";
  const Group g = make_group();
  const std::string original = read_all(kEdited);
  const std::vector<size_t> starts = line_starts(original);
  std::printf("group of 7 projects, %zu units of Free Pascal's packages; edited %s (%zu lines)\n", g.units,
              kEdited.c_str(), starts.size());
  std::mt19937 rng(88);
  bool ok = true;
  {
    bench::InsightHostClient host(lumenar, {"server"});
    bench::open_document(host, uri_of(g.file), uri_of(kEdited), original);
    std::printf("lumenar server: loaded, %.0f MiB\n", host.mib("VmRSS"));
    std::vector<double> ms;
    const int reference_step = std::max(1, edits / 6);
    double reference = 0;
    std::string text, quoted;
    for (int i = 1; i <= edits; ++i) {
      const size_t at = starts[std::uniform_int_distribution<size_t>(0, starts.size() - 1)(rng)];
      text.assign(original, 0, at);
      text += fmt::format("  // edit {}\n", i);
      text.append(original, at);
      quoted.clear();
      support::json::append_quoted(quoted, text);
      const auto caret = std::uniform_int_distribution<size_t>(0, starts.size())(rng);
      ms.push_back(bench::timed_ms([&] {
        host.notify("textDocument/didChange",
                    fmt::format(R"({{"textDocument":{{"uri":"{}","version":{}}},"contentChanges":[{{"text":{}}}]}})",
                                uri_of(kEdited), i + 1, quoted));
        host.request("lumenar/enclosingElement",
                     fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":4}}}})",
                                 uri_of(kEdited), caret));
      }));
      if (i == reference_step) reference = host.mib("VmRSS");
      if (i % 250 == 0) std::printf("  edit %d: %.0f MiB\n", i, host.mib("VmRSS"));
    }
    std::printf("didChange then lumenar/enclosingElement: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n",
                bench::percentile(ms, 0.5), bench::percentile(ms, 0.95), bench::percentile(ms, 0.99));
    ok &= report("lumenar server, edits", reference_step, reference, edits, host.mib("VmRSS"));
    std::printf("lumenar server: peak %.0f MiB\n", host.mib("VmHWM"));
    close_host(host);
  }
  {
    bench::InsightHostClient host(insight);
    bench::open_document(host, uri_of(g.file), uri_of(kEdited), original);
    std::printf("insight host: loaded, %.0f MiB\n", host.mib("VmRSS"));
    const auto places = identifiers(original);
    std::vector<double> ms;
    const int reference_step = std::max(1, hovers / 6);
    double reference = 0;
    for (int i = 1; i <= hovers; ++i) {
      const std::pair<uint32_t, uint32_t> place =
          places[std::uniform_int_distribution<size_t>(0, places.size() - 1)(rng)];
      const uint32_t line = place.first, character = place.second;
      ms.push_back(bench::timed_ms([&] {
        host.request("textDocument/hover",
                     fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})",
                                 uri_of(kEdited), line, character));
      }));
      if (i == reference_step) reference = host.mib("VmRSS");
      if (i % 500 == 0) std::printf("  hover %d: %.0f MiB\n", i, host.mib("VmRSS"));
    }
    std::printf("hover: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n", bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.95), bench::percentile(ms, 0.99));
    ok &= report("insight host, hovers", reference_step, reference, hovers, host.mib("VmRSS"));
    std::printf("insight host: peak %.0f MiB\n", host.mib("VmHWM"));
    close_host(host);
  }
  fs::remove_all(g.dir);
  return ok ? 0 : 1;
}
