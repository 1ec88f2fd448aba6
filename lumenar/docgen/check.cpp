#include "lumenar/docgen/check.h"

#include <chrono>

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

support::Result<DocCheckResult> check_project_docs(korvex::analysis::Analysis& snapshot,
                                                   const workspace::Workspace& workspace,
                                                   bool allow_unresolved_crefs, Reporter& reporter,
                                                   const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  DocCheckResult result;
  result.options = korvex::analysis::DocCheckOptions().with_check_flag().with_caller_flag(allow_unresolved_crefs);
  result.type_relations.resolve_generics = true;
  result.member_relations.resolve_generics = false;
  korvex::analysis::ShownFilter filter;
  filter.show_private_members = workspace.project.show_private_members;
  filter.show_protected_members = workspace.project.show_protected_members;
  filter.excluded = [&result](korvex::types::Sym sym) { return result.options.contains_symbol(sym); };
  bool stopped = false;
  auto done = snapshot.run([&](db::RootDatabase& rdb) {
    const db::ProjectList projects = db::project_group::projects(rdb);
    reporter.report(event::AnalyzingProjects{projects.size()});
    for (db::Project project : projects) {
      if (canceled(cancel)) return stopped = true;
      const std::string path = db::project::main_source_path(rdb, project);
      const db::Package package = db::project_package(rdb, project);
      reporter.report(event::ParsingProject{std::string(db::package::name(rdb, package).view()), path});
      for (db::UnitInfo info : toc_detail::package_own_units(rdb, package)) {
        if (canceled(cancel)) return stopped = true;
        const db::Unit unit =
            toc_detail::chosen_unit(rdb, info, workspace.project.show_implementation_section);
        auto problems = korvex::analysis::check_unit_docs(result.options, rdb, unit);
        korvex::db::TypesDb types(rdb);
        korvex::analysis::collect_sym_members_c(types, unit, result.type_relations, filter);
        korvex::analysis::collect_sym_members_doc(types, unit, result.member_relations, filter);
        ++result.units;
        if (!problems) {
          support::log::warn(kCheckLog, "{} ({})", problems.error().message(), db::unit::name(rdb, unit).view());
          continue;
        }
        result.problems += problems->size();
        for (const korvex::analysis::UnitDocProblem& p : *problems)
          reporter.report(event::Warning{
              bad_doc_comment_warning(db::source_file::path(rdb, p.file), p.line, p.column, p.message)});
      }
      ++result.projects;
    }
    return false;
  });
  if (done.is_cancelled() || stopped) return errors::CanceledError{}.to_error();
  const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  reporter.report(event::AnalysisDone{result.projects, result.units, elapsed});
  return result;
}

}  // namespace lumenar::docgen
