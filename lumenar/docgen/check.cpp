#include "lumenar/docgen/check.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/types_db.h"
#include "korvex/db/views.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/workspace/workspace.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::docgen {

namespace db = korvex::db;

namespace {

constexpr std::string_view kCheckLog = "lumenar::docgen::check";

bool canceled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

}  // namespace

std::string bad_doc_comment_warning(std::string_view file_path, uint32_t line, uint32_t column,
                                    std::string_view message) {
  // A path that ends in a separator names no file.
  const bool no_name = !file_path.empty() && support::winpath::is_separator(file_path.back());
  const std::string name = no_name ? std::string() : support::utf8::to_valid_lossy(support::winpath::file_name(file_path));
  return fmt::format("Bad XML documentation comment\n--> {}:{}:{}: {}", name, uint64_t{line} + 1,
                     uint64_t{column} + 1, message);
}

namespace {

// One unit of the check: where it stands in the run and what its pass found.
struct CheckUnitJob {
  size_t project = 0;
  db::UnitInfo info;
  db::Unit unit;
  korvex::analysis::DocCheckOptions options;
  std::optional<support::Error> failure;  // the unit could not be checked
  std::vector<std::string> warnings;
  size_t problems = 0;
  korvex::analysis::MemberWalkState type_relations;
  korvex::analysis::MemberWalkState member_relations;
};

}  // namespace

support::Result<DocCheckResult> check_project_docs(korvex::analysis::Analysis& snapshot,
                                                   const workspace::Workspace& workspace,
                                                   bool allow_unresolved_crefs, Reporter& reporter,
                                                   const std::atomic<bool>* cancel, unsigned jobs) {
  namespace ka = korvex::analysis;
  const auto start = std::chrono::steady_clock::now();
  DocCheckResult result;
  result.options = ka::DocCheckOptions().with_check_flag().with_caller_flag(allow_unresolved_crefs);
  result.type_relations.resolve_generics = true;
  result.member_relations.resolve_generics = false;
  auto fresh_options = [&] { return ka::DocCheckOptions().with_check_flag().with_caller_flag(allow_unresolved_crefs); };

  // The run's units in order, then the reports of the start.
  std::vector<CheckUnitJob> units;
  std::vector<std::pair<std::string, std::string>> project_names;  // package name, main source
  auto listed = snapshot.run([&](db::RootDatabase& rdb) {
    const db::ProjectList projects = db::project_group::projects(rdb);
    reporter.report(event::AnalyzingProjects{projects.size()});
    for (db::Project project : projects) {
      const db::Package package = db::project_package(rdb, project);
      project_names.emplace_back(std::string(db::package::name(rdb, package).view()),
                                 db::project::main_source_path(rdb, project));
      for (db::UnitInfo info : toc_detail::package_own_units(rdb, package)) {
        CheckUnitJob& job = units.emplace_back();
        job.project = project_names.size() - 1;
        job.info = info;
      }
    }
    return true;
  });
  if (listed.is_cancelled()) return errors::CanceledError{}.to_error();

  // Each unit's comments apart, on every thread: what a unit files does not
  // depend on the others, except image targets, which avoid the names taken
  // before them in the run; a unit with images is checked again in order.
  auto check_one = [&](db::RootDatabase& rdb, CheckUnitJob& job, ka::DocCheckOptions& options) {
    job.unit = toc_detail::chosen_unit(rdb, job.info, workspace.project.show_implementation_section);
    auto problems = ka::check_unit_docs(options, rdb, job.unit);
    job.warnings.clear();
    job.failure.reset();
    if (!problems) {
      job.failure = support::Error(fmt::format("{} ({})", problems.error().message(), db::unit::name(rdb, job.unit).view()));
      return;
    }
    job.problems = problems->size();
    for (const ka::UnitDocProblem& p : *problems)
      job.warnings.push_back(bad_doc_comment_warning(db::source_file::path(rdb, p.file), p.line, p.column, p.message));
  };
  bool finished = toc_detail::for_each_on_snapshots(snapshot, workspace, units.size(), jobs, cancel, [&](db::RootDatabase& rdb, size_t i) {
    CheckUnitJob& job = units[i];
    job.options = fresh_options();
    check_one(rdb, job, job.options);
  });
  if (!finished) return errors::CanceledError{}.to_error();
  auto merged = snapshot.run([&](db::RootDatabase& rdb) {
    for (CheckUnitJob& job : units) {
      if (!job.options.images.empty()) {
        check_one(rdb, job, result.options);
        continue;
      }
      for (auto& [sym, doc] : job.options.docs) result.options.docs.insert_or_assign(sym, std::move(doc));
      result.options.excluded.insert(job.options.excluded.begin(), job.options.excluded.end());
      job.options = ka::DocCheckOptions();
    }
    return true;
  });
  if (merged.is_cancelled()) return errors::CanceledError{}.to_error();

  // The relations, once every exclusion of the run is known.
  ka::ShownFilter filter;
  filter.show_private_members = workspace.project.show_private_members;
  filter.show_protected_members = workspace.project.show_protected_members;
  filter.excluded = [&result](korvex::types::Sym sym) { return result.options.contains_symbol(sym); };
  finished = toc_detail::for_each_on_snapshots(snapshot, workspace, units.size(), jobs, cancel, [&](db::RootDatabase& rdb, size_t i) {
    CheckUnitJob& job = units[i];
    job.type_relations.resolve_generics = true;
    job.member_relations.resolve_generics = false;
    korvex::db::TypesDb types(rdb);
    ka::collect_sym_members_c(types, job.unit, job.type_relations, filter);
    ka::collect_sym_members_doc(types, job.unit, job.member_relations, filter);
  });
  if (!finished) return errors::CanceledError{}.to_error();

  size_t project = units.empty() ? 0 : units.front().project;
  auto report_projects_to = [&](size_t end) {
    for (; result.projects < end; ++result.projects) {
      const auto& [name, path] = project_names[result.projects];
      reporter.report(event::ParsingProject{name, path});
    }
  };
  // In order, as a serial run reports; the flag is read before each
  // project and unit here too, so a cancellation while one unit's warnings
  // are shown reports no further unit.
  for (CheckUnitJob& job : units) {
    if (canceled(cancel)) return errors::CanceledError{}.to_error();
    project = job.project;
    report_projects_to(project + 1);
    result.type_relations.merge(job.type_relations);
    result.member_relations.merge(job.member_relations);
    ++result.units;
    if (job.failure) {
      support::log::warn(kCheckLog, "{}", job.failure->message());
      continue;
    }
    result.problems += job.problems;
    for (std::string& text : job.warnings) reporter.report(event::Warning{std::move(text)});
  }
  if (canceled(cancel) && result.projects < project_names.size()) return errors::CanceledError{}.to_error();
  report_projects_to(project_names.size());
  const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  reporter.report(event::AnalysisDone{result.projects, result.units, elapsed});
  return result;
}

}  // namespace lumenar::docgen
