/*
 * Plays a text script as if it were a documentation generator: a line is a step that sends an
 * event, waits, fails or records a result. check() and generate() both run the script through
 * play() and keep different parts of its Outcome, the warning count or the build stats. Each run
 * starts again at the first line, and neither the workspace nor the file system handed in is used.
 * load_workspace() does look at the real disk, but only to see that the project's sources exist.
 */
#include "lumenar/cli/testprog/fake_generator.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lumenar/errors/generator_errors.h"
#include "korvex/engine/unwind.h"
#include "support/error/panic.h"
#include "support/winpath/winpath.h"

namespace lumenar::cli::testing {
namespace {

namespace ev = docgen::event;
using std::chrono::milliseconds;

// Turns a backslash followed by n into a line break, since a script step has to fit on one line.
// Other backslashes are copied as they stand, so there is no way to escape the sequence itself.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps empty fields: "a||b" split at '|' gives three, and an empty string gives one empty field.
// The result therefore has at least one element, and at(0) on it cannot throw.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// An empty field counts as 0, so a step such as "analyzing" works without its number; text that
// does not start with a number makes std::stoull throw.
uint64_t number(const std::string& s) { return s.empty() ? 0 : std::stoull(s); }

class Workspace final : public GeneratorWorkspace {};

struct Outcome {
  uint64_t warnings = 0;
  docgen::BuildStats stats;
};

class ScriptedGenerator final : public DocGenerator {
 public:
  explicit ScriptedGenerator(std::string script) : script_(std::move(script)) {}

  support::Result<std::unique_ptr<GeneratorWorkspace>> load_workspace(const manifest::DocProject& project,
                                                                      const std::string& manifest_path) override {
    const std::filesystem::path folder = std::filesystem::path(manifest_path).parent_path();
    for (const std::string& source : project.sources.source) {
      // Sources are looked up relative to the manifest's folder, with their separators turned into
      // slashes first. The first one that is not a regular file ends the load with an error.
      const std::filesystem::path path = folder / support::winpath::to_slashes(source);
      if (!std::filesystem::is_regular_file(path)) return support::Error(fmt::format("File not found: {}", path.string()));
    }
    return std::unique_ptr<GeneratorWorkspace>(std::make_unique<Workspace>());
  }

  support::Result<CheckCounts> check(GeneratorWorkspace&, bool report_unresolved_crefs, docgen::Reporter& events,
                                     CancelFlag cancel) override {
    support::Result<Outcome> outcome = play(report_unresolved_crefs, events, cancel);
    if (!outcome) return std::move(outcome).error();
    // Only the warning count comes from the script; the other two are fixed at 1.
    return CheckCounts{1, 1, outcome->warnings};
  }

  support::Result<docgen::BuildStats> generate(GeneratorWorkspace&, ::platform::xslt::TransformEngine,
                                               const GenerateOptions& options, const docgen::FileSystem&,
                                               docgen::Reporter& events, CancelFlag cancel) override {
    support::Result<Outcome> outcome = play(options.report_unresolved_crefs, events, cancel);
    if (!outcome) return std::move(outcome).error();
    return std::move(outcome->stats);
  }

 private:
  support::Result<Outcome> play(bool report_unresolved_crefs, docgen::Reporter& events, const CancelFlag& cancel) {
    Outcome out;
    std::istringstream lines(script_);
    std::string line;
    // A null flag means that the run cannot be canceled.
    auto canceled = [&] { return cancel && cancel->load(); };
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t blank = line.find(' ');
      const std::string verb = line.substr(0, blank);
      const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
      const std::vector<std::string> words = split(rest, ' ');
      // Both splits are made for every step: words suits fields without blanks, parts suits titles
      // and other text that may contain them.
      const std::vector<std::string> parts = split(rest, '|');
      if (verb == "analyzing") {
        events.report(ev::AnalyzingProjects{number(rest)});
      } else if (verb == "parsing") {
        const size_t at = rest.find(' ');
        events.report(ev::ParsingProject{rest.substr(0, at), at == std::string::npos ? "" : rest.substr(at + 1)});
      } else if (verb == "analyzed") {
        events.report(ev::AnalysisDone{number(words.at(0)), number(words.at(1)), milliseconds(number(words.at(2)))});
      } else if (verb == "preparing") {
        // A plain substring search, so the second word may join the kinds in any way: "preparing 5
        // html,chm" turns on both.
        const std::string kinds = words.size() > 1 ? words[1] : "";
        events.report(ev::PreparingGenerator{number(words.at(0)), kinds.find("html") != std::string::npos,
                                             kinds.find("chm") != std::string::npos});
      } else if (verb == "compiling-html") {
        events.report(ev::CompilingHtml{});
      } else if (verb == "topic") {
        events.report(ev::TopicCreated{parts.at(0), parts.size() > 1 ? parts[1] : ""});
      } else if (verb == "topics") {
        const uint64_t n = number(words.at(0));
        // "topics 3 Page" reports "Page 1", "Page 2" and "Page 3". Without a title find() gives
        // npos, which wraps to 0 when 1 is added, so the count itself becomes the title.
        const std::string title = rest.substr(rest.find(' ') + 1);
        for (uint64_t i = 1; i <= n; ++i) events.report(ev::TopicCreated{fmt::format("{} {}", title, i), ""});
      } else if (verb == "html-created") {
        // The script order is path, number, milliseconds, while the event takes the duration
        // before the number.
        events.report(ev::HtmlCreated{words.at(0), milliseconds(number(words.at(2))), number(words.at(1))});
      } else if (verb == "compiling-chm") {
        events.report(ev::CompilingChm{});
      } else if (verb == "chm-project") {
        events.report(ev::ChmProjectFileCreated{rest});
      } else if (verb == "chm-contents") {
        events.report(ev::ChmContentsFileCreated{rest});
      } else if (verb == "chm-message") {
        events.report(ev::Message{unescape(rest)});
      } else if (verb == "chm-created") {
        events.report(ev::ChmCreated{"hhc", "", words.at(0), milliseconds(number(words.at(2))), number(words.at(1))});
      } else if (verb == "info") {
        events.report(ev::Info{unescape(rest)});
      } else if (verb == "warning" || verb == "warning-cref") {
        // Skipped before the counter below, so a suppressed warning is missing from the count that
        // check() returns as well.
        if (verb == "warning-cref" && !report_unresolved_crefs) continue;
        events.report(ev::Warning{unescape(rest)});
        ++out.warnings;
      } else if (verb == "error") {
        events.report(ev::Error{unescape(rest)});
      } else if (verb == "finished") {
        // All three fields between '|' are required; at() throws when one is missing.
        events.report(ev::Finished{parts.at(0), parts.at(1), milliseconds(number(parts.at(2)))});
      } else if (verb == "cancel-point") {
        if (canceled()) return support::Error(lumenar::errors::CanceledError{});
      } else if (verb == "wait-cancel" || verb == "wait-file") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Cancellation is tested before the file, so it wins when both hold. Reaching the deadline
        // is no error: the script goes on with its next line.
        while (std::chrono::steady_clock::now() < deadline) {
          if (canceled()) return support::Error(lumenar::errors::CanceledError{});
          if (verb == "wait-file" && std::filesystem::exists(rest)) break;
          std::this_thread::sleep_for(milliseconds(5));
        }
      } else if (verb == "fail") {
        return support::Error(unescape(rest));
      } else if (verb == "panic") {
        support::panic(unescape(rest));
      } else if (verb == "cycle") {
        namespace eng = korvex::engine;
        auto cycle = std::make_shared<eng::Cycle>();
        cycle->participants = {eng::DatabaseKeyIndex{eng::ingredient_index(eng::Query::package_units), eng::Id(1)},
                               eng::DatabaseKeyIndex{eng::ingredient_index(eng::Query::package_resolve_unit), eng::Id(4)}};
        // Thrown rather than returned, so it unwinds through check() or generate() to their
        // caller, unlike the Error of a "fail" step.
        throw eng::CycleError{std::move(cycle), unescape(rest)};
      } else if (verb == "result") {
        // Cut at the first '=', so the value may contain more of them: "html=a=b" gives the key
        // "html" and the value "a=b".
        const size_t eq = rest.find('=');
        const std::string key = rest.substr(0, eq), value = rest.substr(eq + 1);
        if (key == "html") out.stats.html = support::Result<docgen::HtmlStat>(docgen::HtmlStat{value, {}, {}});
        if (key == "chm") out.stats.chm = support::Result<docgen::ChmStat>(docgen::ChmStat{value, 0, {}});
        // The failure is stored for this one output and the script continues, so generate() can
        // still succeed as a whole; a later result for the same output replaces it.
        if (key == "html-fail") out.stats.html = support::Result<docgen::HtmlStat>(support::Error(unescape(value)));
        if (key == "chm-fail") out.stats.chm = support::Result<docgen::ChmStat>(support::Error(unescape(value)));
      } else {
        // A misspelled step stops the run here instead of being passed over.
        support::panic(fmt::format("unknown script step `{}`", verb));
      }
    }
    return out;
  }

  std::string script_;
};

}  // namespace

// The script is only stored here; an unknown step therefore shows up when check() or generate()
// reaches it, not on creation.
std::shared_ptr<DocGenerator> scripted_generator(std::string script) {
  return std::make_shared<ScriptedGenerator>(std::move(script));
}

}  // namespace lumenar::cli::testing
