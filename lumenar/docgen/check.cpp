#include "lumenar/docgen/check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/engine/unwind.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/types_db.h"
#include "korvex/db/views.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/docgen/unit_pool.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/workspace/workspace.h"
#include "platform/fs/file_system.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::docgen {

namespace db = korvex::db;

namespace {

constexpr std::string_view kCheckLog = "lumenar::docgen::check";

bool canceled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// A cycle of queries that unwinds past the check says where it happened:
// the innermost frame that knows adds the unit or project.
void note_cycle_context(korvex::engine::CycleError& error, std::string context) {
  if (error.context.empty()) error.context = std::move(context);
}

}  // namespace

std::string bad_doc_comment_warning(std::string_view file_path, uint32_t line, uint32_t column,
                                    std::string_view message) {
  // A path that ends in a separator names no file.
  const bool no_name = !file_path.empty() && support::winpath::is_separator(file_path.back());
  const std::string name = no_name ? std::string() : support::utf8::to_valid_lossy(support::winpath::file_name(file_path));
  return fmt::format("Bad XML documentation comment\n--> {}:{}:{}: {}", name, uint64_t{line} + 1,
                     uint64_t{column} + 1, message);
}

std::string listed_unit_warning(std::string_view project_file, uint32_t line, uint32_t column, std::string_view entry,
                                std::string_view unit_path, std::string_view reason) {
  const std::string name = support::utf8::to_valid_lossy(support::winpath::file_name(project_file));
  return fmt::format("Listed unit not documented: its file cannot be read\n--> {}:{}:{}: {}: {} ({})", name,
                     uint64_t{line} + 1, uint64_t{column} + 1, support::utf8::to_valid_lossy(entry),
                     support::utf8::to_valid_lossy(unit_path), reason);
}

namespace {

// A unit the project's main source lists with an `in` path, and where the
// listing stands in that file.
struct ListedUnit {
  std::string entry;  // "W in 'W.pas'", as the warning shows it
  std::string path;   // the file it names
  uint32_t line = 0;  // zero-based, of the unit's name
  uint32_t column = 0;
  std::optional<db::SourceFile> file;  // none when it cannot be found
  std::optional<std::string> missing;  // why not
};

// ASCII case ignored, and either separator matching either, as Windows
// compares paths.
bool ascii_equal_at(std::string_view text, size_t at, std::string_view what) {
  if (at + what.size() > text.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    char a = text[at + i], b = what[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a == '\\') a = '/';
    if (b == '\\') b = '/';
    if (a != b) return false;
  }
  return true;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where `name in 'path'` begins in the text: the unit's name before the
// quoted path (the path alone when the text around it is unusual); the
// text's start when neither is found.
size_t listing_offset(std::string_view text, std::string_view name, std::string_view path) {
  const std::string quoted = "'" + std::string(path) + "'";
  for (size_t at = 0; at + quoted.size() <= text.size(); ++at) {
    if (!ascii_equal_at(text, at, quoted)) continue;
    // Back over blanks, `in`, blanks and the name.
    size_t i = at;
    auto skip_blanks = [&] {
      while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\r' || text[i - 1] == '\n')) --i;
    };
    skip_blanks();
    if (i < 2 || !ascii_equal_at(text, i - 2, "in")) return at;
    i -= 2;
    skip_blanks();
    size_t start = i;
    while (start > 0 && is_name_char(text[start - 1])) --start;
    if (start < i && ascii_equal_at(text, start, name) && i - start == name.size()) return start;
    return at;
  }
  return 0;
}

std::vector<ListedUnit> listed_units(db::RootDatabase& rdb, db::Package package) {
  std::vector<ListedUnit> out;
  const db::UnitInfo main = db::package_main_source(rdb, package);
  const db::SourceFile main_file = db::unit_info::source_file(rdb, main);
  const std::string& main_path = db::source_file::path(rdb, main_file);
  const std::string dir(support::winpath::parent(main_path).value_or(std::string_view()));
  const db::ProjectInfo& info = db::parse_project_info(rdb, main);
  const std::string& text = db::source_file::text(rdb, main_file);
  const korvex::source::LineMap& lines = db::source_file::line_map(rdb, main_file);
  for (const auto& entry : info.main_uses) {
    if (!entry.value) continue;
    ListedUnit u;
    u.entry = fmt::format("{} in '{}'", entry.key.view(), *entry.value);
    u.path = db::join_in_directory(dir, *entry.value);
    const size_t at = listing_offset(text, entry.key.view(), *entry.value);
    const korvex::source::LineCol pos = lines.line_col(static_cast<uint32_t>(std::min<size_t>(at, UINT32_MAX)));
    u.line = pos.line;
    u.column = pos.col;
    support::Result<db::SourceFile> file = rdb.intern_existing_file(u.path);
    if (file) {
      u.file = *file;
    } else {
      u.missing = platform::fs::os_error_text(ENOENT);
    }
    out.push_back(std::move(u));
  }
  return out;
}

// One unit of the run: where it stands, and what its check and walks found.
struct UnitCheck {
  size_t project = 0;
  bool main_source = false;  // the project's own file, not one of its units
  db::UnitInfo info;
  db::Unit unit;
  korvex::analysis::DocCheckOptions options;
  std::optional<std::string> failure;  // the unit could not be checked
  std::optional<std::string> unread;   // why its file could not be read (it was checked as empty)
  std::vector<std::string> warnings;
  size_t problems = 0;
  korvex::analysis::MemberWalkState type_relations;
  korvex::analysis::MemberWalkState member_relations;
};

void check_unit(db::RootDatabase& rdb, UnitCheck& job) {
  auto problems = korvex::analysis::check_unit_docs(job.options, rdb, job.unit);
  job.warnings.clear();
  job.failure.reset();
  if (!problems) {
    job.failure = fmt::format("{} ({})", problems.error().message(), db::unit::name(rdb, job.unit).view());
    return;
  }
  job.problems = problems->size();
  job.warnings.reserve(problems->size());
  for (const korvex::analysis::UnitDocProblem& p : *problems)
    job.warnings.push_back(bad_doc_comment_warning(db::source_file::path(rdb, p.file), p.line, p.column, p.message));
}

}  // namespace

// The units are checked apart on the pool's threads, each into options of
// its own, and taken into the run's in unit order, so the run ends as a
// check of one unit after the other would. Two things a unit does depend
// on the units before it: its image targets avoid the names taken before
// (a unit with images is checked again in order, after them), and its
// relation walks leave out what it or an earlier unit excluded (each
// walk's filter sees the exclusions up to its own unit).
support::Result<DocCheckResult> check_project_docs(korvex::analysis::Analysis& snapshot,
                                                   const workspace::Workspace& workspace,
                                                   bool allow_unresolved_crefs, Reporter& reporter,
                                                   const std::atomic<bool>* cancel, unsigned jobs) {
  namespace ka = korvex::analysis;
  const auto start = std::chrono::steady_clock::now();
  auto fresh_options = [&] { return ka::DocCheckOptions().with_check_flag().with_caller_flag(allow_unresolved_crefs); };
  DocCheckResult result;
  result.options = fresh_options();
  result.type_relations.resolve_generics = true;
  result.member_relations.resolve_generics = false;

  std::vector<UnitCheck> units;
  std::vector<std::pair<std::string, std::string>> projects;  // package name, main source
  std::vector<std::vector<ListedUnit>> listed_by_project;
  auto listed = snapshot.run([&](db::RootDatabase& rdb) {
    const db::ProjectList list = db::project_group::projects(rdb);
    reporter.report(event::AnalyzingProjects{list.size()});
    for (db::Project project : list) {
      const db::Package package = db::project_package(rdb, project);
      projects.emplace_back(std::string(db::package::name(rdb, package).view()),
                            db::project::main_source_path(rdb, project));
      try {
        for (db::UnitInfo info : toc_detail::package_own_units(rdb, package)) {
          UnitCheck& job = units.emplace_back();
          job.project = projects.size() - 1;
          job.info = info;
        }
        listed_by_project.push_back(listed_units(rdb, package));
        // The comment of the main file describes the project on its own page
        // and on the start page.
        if (const db::UnitInfo main = db::package_main_source(rdb, package)) {
          UnitCheck& job = units.emplace_back();
          job.project = projects.size() - 1;
          job.main_source = true;
          job.info = main;
        }
      } catch (korvex::engine::CycleError& e) {
        note_cycle_context(e, fmt::format("while listing the units of {}",
                                          support::utf8::to_valid_lossy(projects.back().second)));
        throw;
      }
    }
    return true;
  });
  if (listed.is_cancelled()) return errors::CanceledError{}.to_error();

  toc_detail::UnitPool pool(snapshot, workspace, jobs);
  const bool implementation = workspace.project.show_implementation_section;
  // The largest units first: a unit that many others use is often a large
  // one, and threads that reach its users early wait for it. Only an order:
  // the files' sizes on disk stand in for the cost of their parses (reading
  // the texts first would hold every thread until the last one is read).
  std::vector<size_t> order(units.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (pool.threads() > 1) {
    std::vector<uintmax_t> size(units.size(), 0);
    auto sized = snapshot.run([&](db::RootDatabase& rdb) {
      for (size_t i = 0; i < units.size(); ++i) {
        std::error_code ec;
        const uintmax_t bytes =
            std::filesystem::file_size(db::source_file::path(rdb, db::unit_info::source_file(rdb, units[i].info)), ec);
        if (!ec) size[i] = bytes;
      }
      return true;
    });
    if (sized.is_cancelled()) return errors::CanceledError{}.to_error();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size[a] > size[b]; });
  }
  if (!pool.for_each(units.size(), cancel, [&](db::RootDatabase& rdb, size_t k) {
        UnitCheck& job = units[order[k]];
        try {
          job.unit = toc_detail::chosen_unit(rdb, job.info, implementation);
          job.options = fresh_options();
          check_unit(rdb, job);
        } catch (korvex::engine::CycleError& e) {
          note_cycle_context(e, fmt::format("while checking unit {} ({})", db::unit_info::name(rdb, job.info).view(),
                                            support::utf8::to_valid_lossy(db::source_file::path(
                                                rdb, db::unit_info::source_file(rdb, job.info)))));
          throw;
        }
      }))
    return errors::CanceledError{}.to_error();

  // In order: the comments, exclusions and images of the run, and for each
  // excluded symbol the first unit that excluded it.
  std::unordered_map<korvex::types::Sym, size_t> excluded_at;
  auto merged = snapshot.run([&](db::RootDatabase& rdb) {
    for (size_t i = 0; i < units.size(); ++i) {
      UnitCheck& job = units[i];
      job.unread = rdb.read_failure(db::unit_info::source_file(rdb, job.info));
      if (!job.options.images.empty()) {
        job.options = fresh_options();
        job.options.images = std::move(result.options.images);
        check_unit(rdb, job);
        result.options.images = std::move(job.options.images);
      }
      for (auto& [sym, doc] : job.options.docs) result.options.docs.insert_or_assign(sym, std::move(doc));
      for (korvex::types::Sym sym : job.options.excluded)
        if (result.options.excluded.insert(sym).second) excluded_at.emplace(sym, i);
      job.options = ka::DocCheckOptions();
    }
    return true;
  });
  if (merged.is_cancelled()) return errors::CanceledError{}.to_error();

  if (!pool.for_each(units.size(), cancel, [&](db::RootDatabase& rdb, size_t i) {
        UnitCheck& job = units[i];
        ka::ShownFilter filter;
        filter.show_private_members = workspace.project.show_private_members;
        filter.show_protected_members = workspace.project.show_protected_members;
        filter.excluded = [&excluded_at, i](korvex::types::Sym sym) {
          auto found = excluded_at.find(sym);
          return found != excluded_at.end() && found->second <= i;
        };
        job.type_relations.resolve_generics = true;
        job.member_relations.resolve_generics = false;
        korvex::db::TypesDb types(rdb);
        ka::collect_sym_members_c(types, job.unit, job.type_relations, filter);
        ka::collect_sym_members_doc(types, job.unit, job.member_relations, filter);
      }))
    return errors::CanceledError{}.to_error();

  // The units each project lists whose files cannot be read: one warning
  // each, where the project lists it, so that no unit goes missing unsaid.
  auto listed_warning = [&](size_t p, const ListedUnit& u, std::string_view reason) {
    ++result.problems;
    reporter.report(event::Warning{listed_unit_warning(projects[p].second, u.line, u.column, u.entry, u.path, reason)});
  };
  auto unread_listed = [&](size_t p, const UnitCheck& job, const std::string& reason) {
    auto found = snapshot.run([&](db::RootDatabase& rdb) {
      const db::SourceFile file = db::unit_info::source_file(rdb, job.info);
      for (const ListedUnit& u : listed_by_project[p])
        if (u.file && *u.file == file) return std::optional<ListedUnit>(u);
      return std::optional<ListedUnit>();
    });
    if (found.is_cancelled() || !*found) return;
    listed_warning(p, **found, reason);
  };

  // The events as one unit after the other reports them; the flag is read
  // before each project and unit here too.
  size_t next_unit = 0;
  for (size_t p = 0; p < projects.size(); ++p) {
    if (canceled(cancel)) return errors::CanceledError{}.to_error();
    reporter.report(event::ParsingProject{projects[p].first, projects[p].second});
    // What loading found wrong with the project (its .dproj unread).
    for (const workspace::LoadWarning& w : workspace.warnings)
      if (w.project == p) reporter.report(event::Warning{w.text});
    for (const ListedUnit& u : listed_by_project[p])
      if (u.missing) listed_warning(p, u, *u.missing);
    for (; next_unit < units.size() && units[next_unit].project == p; ++next_unit) {
      if (canceled(cancel)) return errors::CanceledError{}.to_error();
      UnitCheck& job = units[next_unit];
      result.type_relations.merge(job.type_relations);
      result.member_relations.merge(job.member_relations);
      job.type_relations = ka::MemberWalkState();
      job.member_relations = ka::MemberWalkState();
      if (!job.main_source) ++result.units;
      if (job.unread) unread_listed(p, job, *job.unread);
      if (job.failure) {
        support::log::warn(kCheckLog, "{}", *job.failure);
        continue;
      }
      result.problems += job.problems;
      for (std::string& text : job.warnings) reporter.report(event::Warning{std::move(text)});
    }
    ++result.projects;
  }
  const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  reporter.report(event::AnalysisDone{result.projects, result.units, elapsed});
  return result;
}

}  // namespace lumenar::docgen
