// Requests at the code-insight cursor on two large units read in place:
// pasresolver.pp (a program naming every unit of fcl-passrc) and
// jwawinuser.pas (its own program naming it and the units it uses). Each
// request sets the cursor, takes a snapshot, runs, drops it and clears the
// cursor, as the language server does.
//   insight_bench [benchmark flags]
// Prints p50/p95/max over 200 fixed identifier positions per unit of hover,
// definition, completion and type-hierarchy preparation plus subtypes, and
// of the outline and a workspace query taken right after a hover; and of a
// hover in pasresolver.pp and a workspace query right after an edit inside a
// routine body of pastree.pp, beside the same requests before the edit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

namespace {

namespace fs = std::filesystem;
using korvex::analysis::Analysis;
using korvex::analysis::AnalysisHost;
namespace db = korvex::db;

// Builds a throwaway program around Free Pascal sources, loads it into an in-process analysis host
// and turns request latencies into benchmark counters. World owns the program's directory, the
// host, the project and the sampled cursor positions. Its run() walks those positions and sends
// cursor requests through timed(), which sets the host's cursor, takes a snapshot, runs the
// request and clears the cursor. The samples land in Stats, and report() reduces each list to
// percentiles. The edit benchmark reuses World and timed() but switches the text of one used unit
// between requests. Each snapshot is dropped before the cursor or a text is changed again.
const fs::path kFpc = "/usr/share/fpcsrc/3.2.2/packages";
const fs::path kPassrc = kFpc / "fcl-passrc/src";
const fs::path kJedi = kFpc / "winunits-jedi/src";

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes its own copy because it sorts. The index is p * (n - 1) rounded to the nearest: with 200
// samples, p = 0.95 gives 189.05 + 0.5, so index 189, and p = 1.0 gives index 199, the largest. An
// empty list yields 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The list also holds result, exit and self, so these names are passed over as cursor positions
// just like the reserved words.
bool is_keyword(std::string_view w) {
  static const char* const kWords[] = {
      "and", "array", "as", "asm", "begin", "case", "class", "const", "constructor", "destructor", "div", "do",
      "downto", "else", "end", "except", "exports", "file", "finalization", "finally", "for", "function", "goto",
      "if", "implementation", "in", "inherited", "initialization", "inline", "interface", "is", "label", "library",
      "mod", "nil", "not", "object", "of", "or", "packed", "procedure", "program", "property", "raise", "record",
      "repeat", "resourcestring", "set", "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit",
      "until", "uses", "var", "while", "with", "xor", "result", "exit", "self"};
  for (const char* k : kWords)
    if (support::names_equal(w, k)) return true;
  return false;
}

// A half-open byte range into the unit's text: end is the offset just after the last character.
// Hover, definition and hierarchy requests put the cursor at end, completion at start.
struct Ident {
  uint32_t start, end;
};

// Identifiers of the implementation part outside comments, strings and
// directives, in text order.
std::vector<Ident> identifiers(const std::string& t) {
  std::vector<Ident> out;
  size_t i = t.find("\nimplementation");
  // Without an implementation part, as in a program, the whole text is scanned.
  if (i == std::string::npos) i = 0;
  auto ident_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < t.size()) {
    const char c = t[i];
    // Covers directives as well, since {$...} opens with the same brace. A comment that never
    // closes ends the scan, because i jumps to the size of the text.
    if (c == '{') {
      const size_t e = t.find('}', i);
      i = e == std::string::npos ? t.size() : e + 1;
    } else if (c == '(' && i + 1 < t.size() && t[i + 1] == '*') {
      const size_t e = t.find("*)", i + 2);
      i = e == std::string::npos ? t.size() : e + 2;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      const size_t e = t.find('\n', i);
      i = e == std::string::npos ? t.size() : e + 1;
    } else if (c == '\'') {
      // A doubled quote needs no case of its own: 'it''s' is read as two literals side by side,
      // and nothing between them is taken for an identifier.
      const size_t e = t.find('\'', i + 1);
      i = e == std::string::npos ? t.size() : e + 1;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t e = i;
      while (e < t.size() && ident_char(t[e])) ++e;
      // The character before the run tells a number from a name: in $FF the letters FF follow a $
      // and are dropped.
      if (!is_keyword(std::string_view(t).substr(i, e - i)) && (i == 0 || (t[i - 1] != '#' && t[i - 1] != '$')))
        out.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(e)});
      // Moves past the whole run even when it was dropped; otherwise the loop would stay on the
      // same character or pick up the tail of a keyword as a name.
      i = e;
    } else {
      ++i;
    }
  }
  return out;
}

// Samples in milliseconds, one list per kind of request. The outline and workspace lists get a
// sample at every fourth position, so 200 positions give 50 each. The hierarchy samples add up the
// preparation and, where an item was found, the subtypes query.
struct Stats {
  std::vector<double> hover, definition, completion, hierarchy, outline, workspace;
  size_t hovers_with_text = 0, definitions_found = 0, completion_entries = 0, items = 0;
};

// One loaded program with its target unit. The generated .dpr is the one file written to disk; the
// units are named by their own paths and stay where they are.
struct World {
  fs::path dir;
  AnalysisHost host;
  db::Project project;
  db::SourceFile file;
  std::vector<Ident> positions;

  World(const std::string& name, const std::vector<fs::path>& units, const fs::path& target) {
    // The process id keeps two runs at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("lumenar-insight-bench-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string text = "program " + name + ";\n\nuses\n";
    // Writes one entry per unit, such as "pastree in '<path>/pastree.pp'", with a comma after each
    // but the last, which takes the semicolon that closes the uses list.
    for (size_t i = 0; i < units.size(); ++i)
      text += "  " + units[i].stem().string() + " in '" + units[i].string() + "'" +
              (i + 1 < units.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is interned as an existing file below.
    std::ofstream(dir / (name + ".dpr")) << text;
    db::RootDatabase& d = host.db();
    db::env_options::set(d, db::EnvOptions{});
    const db::SourceFile main = *d.intern_existing_file((dir / (name + ".dpr")).string());
    // The result is dereferenced directly, so the target has to exist under kFpc.
    file = *d.intern_existing_file(target.string());
    project = db::project::create(d, db::ProjectData{name, {}, main, main});
    db::project_group::set_projects(d, {project});
    const std::vector<Ident> all = identifiers(read_all(target));
    // Spreads 200 picks evenly over the text: with 1000 identifiers it takes 0, 5, 10 up to 995.
    // With fewer than 200 some are taken more than once, and with none the list stays empty.
    for (size_t k = 0; k < 200 && !all.empty(); ++k) positions.push_back(all[k * all.size() / 200]);
    // Warm: every unit of the program parsed and indexed once.
    Analysis a = host.snapshot();
    benchmark::DoNotOptimize(a.workspace_symbols(project, korvex::analysis::SymbolSearch{"", 16}));
    benchmark::DoNotOptimize(a.document_symbols(project, file));
  }
  ~World() {
    // The overload with an error code does not throw for a file system error, which matters in a
    // destructor; a directory that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  template <class F>
  double timed(db::KibitzMode mode, uint32_t pos, F&& request) {
    db::UnitInfo info;
    {
      // The unit is looked up before the clock starts, in a snapshot of its own that is gone by
      // the time the cursor is set.
      Analysis a = host.snapshot();
      info = db::resolve_project_file(a.db(), project, file);
    }
    // The time covers the whole cycle: setting the cursor, taking the snapshot, the request,
    // dropping the snapshot and clearing the cursor.
    const auto start = Clock::now();
    host.db().set_kibitz(db::Kibitz{mode, info, {file, pos}});
    {
      Analysis a = host.snapshot();
      request(a);
    }
    host.db().set_kibitz(std::nullopt);
    return ms_since(start);
  }

  Stats run() {
    Stats s;
    // Fetched once before the loop, so that finding the package is not part of any hierarchy
    // sample.
    db::Package package;
    {
      Analysis a = host.snapshot();
      package = db::project_package(a.db(), project);
    }
    for (size_t k = 0; k < positions.size(); ++k) {
      const Ident id = positions[k];
      s.hover.push_back(timed(db::KibitzMode::Hover, id.end, [&](Analysis& a) {
        // A hover counts when the request itself succeeded and its result also holds something;
        // the two tests are separate.
        if (auto t = a.hover(project, file); t && *t) ++s.hovers_with_text;
      }));
      if (k % 4 == 0) {
        // Right after a hover: what an editor asks next.
        Analysis a = host.snapshot();
        // The snapshot was taken above, so these two samples hold the query alone, unlike those of
        // timed(). The cursor is already cleared here.
        auto start = Clock::now();
        benchmark::DoNotOptimize(a.document_symbols(project, file));
        s.outline.push_back(ms_since(start));
        start = Clock::now();
        benchmark::DoNotOptimize(a.workspace_symbols(project, korvex::analysis::SymbolSearch{"Resolve", 64}));
        s.workspace.push_back(ms_since(start));
      }
      s.definition.push_back(timed(db::KibitzMode::Definition, id.end, [&](Analysis& a) {
        if (auto t = a.goto_definition(project, file); t && !t->empty()) ++s.definitions_found;
      }));
      // The cursor stands at the start of the identifier, so none of its letters lie before it.
      s.completion.push_back(timed(db::KibitzMode::Completion, id.start, [&](Analysis& a) {
        if (auto e = a.completions(project, file, korvex::completion::CompletionOptions{})) s.completion_entries += e->size();
      }));
      // The subtypes are a request of their own, without the cursor.
      std::optional<korvex::analysis::HierarchyItem> item;
      // The item is copied out of the callback because the snapshot it came from is gone once
      // timed() returns.
      double ms = timed(db::KibitzMode::TypeHierarchy, id.end, [&](Analysis& a) {
        if (auto found = a.prepare_type_hierarchy(project, file)) item = *found;
      });
      // Where the position names no type, the sample stays at the cost of the preparation alone.
      if (item) {
        ++s.items;
        Analysis a = host.snapshot();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(a.subtypes(item->unit, item->key, package));
        ms += ms_since(start);
      }
      s.hierarchy.push_back(ms);
    }
    return s;
  }
};

// Raises the log level of these targets to Error, so that writing lesser messages does not add to
// the measured times.
void quiet() {
  support::log::set_target_level("korvex_db", support::log::Level::Error);
  support::log::set_target_level("korvex_sema", support::log::Level::Error);
  support::log::set_target_level("korvex_parser", support::log::Level::Error);
  support::log::set_target_level("korvex_analysis", support::log::Level::Error);
}

// Adds three counters under the given prefix, such as hover_p50, hover_p95 and hover_max; the
// maximum is the percentile at 1.0.
void report(benchmark::State& state, const char* name, const std::vector<double>& ms) {
  state.counters[std::string(name) + "_p50"] = percentile(ms, 0.50);
  state.counters[std::string(name) + "_p95"] = percentile(ms, 0.95);
  state.counters[std::string(name) + "_max"] = percentile(ms, 1.0);
}

// Collects the .pp and .pas files directly in dir. An empty list means no filter; otherwise a file
// is kept when its name equals one of the entries. The directory iterator throws if dir cannot be
// opened.
std::vector<fs::path> units_of(const fs::path& dir, std::initializer_list<const char*> only = {}) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (ext != ".pp" && ext != ".pas") continue;
    if (only.size() != 0 &&
        std::none_of(only.begin(), only.end(), [&](const char* n) { return e.path().filename() == n; }))
      continue;
    out.push_back(e.path());
  }
  // Directory order is unspecified; sorting gives the same uses list, and so the same program, on
  // each run.
  std::sort(out.begin(), out.end());
  return out;
}

void BM_Requests(benchmark::State& state, int which) {
  quiet();
  for (auto _ : state) {
    // Built anew in each iteration and destroyed at its end, which also removes the temporary
    // directory. None of this setup counts, as the benchmark runs on manual time.
    std::unique_ptr<World> w;
    if (which == 0)
      w = std::make_unique<World>("Passrc", units_of(kPassrc), kPassrc / "pasresolver.pp");
    else
      w = std::make_unique<World>("Jedi",
                                  units_of(kJedi, {"jwawinuser.pas", "jwawinbase.pas", "jwawingdi.pas",
                                                   "jwawinnt.pas", "jwawintype.pas"}),
                                  kJedi / "jwawinuser.pas");
    const Stats s = w->run();
    report(state, "hover", s.hover);
    report(state, "definition", s.definition);
    report(state, "completion", s.completion);
    report(state, "prepare_subtypes", s.hierarchy);
    report(state, "outline_after_hover", s.outline);
    report(state, "workspace_after_hover", s.workspace);
    state.counters["positions"] = static_cast<double>(w->positions.size());
    state.counters["hovers"] = static_cast<double>(s.hovers_with_text);
    state.counters["definitions"] = static_cast<double>(s.definitions_found);
    state.counters["hierarchy_items"] = static_cast<double>(s.items);
    // The time shown for the benchmark itself is the hover p95, turned from milliseconds into
    // seconds; the other figures appear as counters.
    state.SetIterationTime(percentile(s.hover, 0.95) / 1000);
  }
}
// A hover in pasresolver.pp and a workspace query, each right after an
// edit inside a routine body of pastree.pp (open in the editor, used by
// every unit of the program), against the same requests before any edit.
void BM_HoverAfterBodyEdit(benchmark::State& state) {
  quiet();
  for (auto _ : state) {
    World w("Passrc", units_of(kPassrc), kPassrc / "pasresolver.pp");
    db::RootDatabase& d = w.host.db();
    const db::SourceFile used = *d.intern_existing_file((kPassrc / "pastree.pp").string());
    const std::string text = read_all(kPassrc / "pastree.pp");
    // Sets the unedited text explicitly first, so the requests before and after the edit both run
    // on a text given to the database.
    db::source_file::set_text(d, used, text);
    // The first routine body of the implementation, where a line goes in.
    const size_t impl = text.find("\nimplementation");
    const size_t body = text.find("\nbegin\n", impl == std::string::npos ? 0 : impl);
    if (body == std::string::npos) {
      state.SkipWithError("no routine body in pastree.pp");
      return;
    }
    // The 7 is the length of "\nbegin\n", so the new line becomes the first one inside the body
    // and the text before it keeps its offsets.
    const std::string edited = text.substr(0, body + 7) + "  // edited\n" + text.substr(body + 7);
    std::vector<double> before, after, ws_before, ws_after;
    auto workspace = [&] {
      Analysis a = w.host.snapshot();
      // Starts after the snapshot is taken, so a workspace sample is the query alone, while a
      // hover sample holds the whole cursor cycle.
      const auto start = Clock::now();
      benchmark::DoNotOptimize(a.workspace_symbols(w.project, korvex::analysis::SymbolSearch{"Resolve", 64}));
      return ms_since(start);
    };
    auto hover = [&](const Ident& id) {
      return w.timed(db::KibitzMode::Hover, id.end, [&](Analysis& a) { benchmark::DoNotOptimize(a.hover(w.project, w.file)); });
    };
    (void)workspace();
    const size_t n = std::min<size_t>(w.positions.size(), 50);
    for (size_t k = 0; k < n; ++k) {
      before.push_back(hover(w.positions[k]));
      ws_before.push_back(workspace());
    }
    bool is_edited = false;
    // Switches between the two texts, so each call is a real change against the text set before
    // it.
    auto edit = [&] {
      is_edited = !is_edited;
      db::source_file::set_text(d, used, is_edited ? edited : text);
    };
    // Each round makes two edits. The first puts the line in and a hover follows; the second takes
    // it out and the workspace query follows. So each sample comes right after one change, the
    // edit itself is not timed, and the round ends on the original text.
    for (size_t k = 0; k < n; ++k) {
      edit();
      after.push_back(hover(w.positions[k]));
      edit();
      ws_after.push_back(workspace());
    }
    report(state, "hover_before_edit", before);
    report(state, "hover_after_edit", after);
    report(state, "workspace_before_edit", ws_before);
    report(state, "workspace_after_edit", ws_after);
    state.SetIterationTime(percentile(after, 0.5) / 1000);
  }
}

// A single iteration is enough, since the percentiles come from the many requests inside it.
BENCHMARK_CAPTURE(BM_Requests, pasresolver, 0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Requests, jwawinuser, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverAfterBodyEdit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
