#pragma once
// The documentation check of every unit of every project of a workspace:
// each problem becomes a "Bad XML documentation comment" warning, and the
// run's options and relation indexes are handed on to the later stages.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "lumenar/docgen/reporter.h"
#include "support/error/error.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::docgen {

struct DocCheckResult {
  // Filled by every unit: stored comments, exclusions, images.
  korvex::analysis::DocCheckOptions options;
  // Supertypes of the shown types; generic instances as their definitions.
  korvex::analysis::MemberWalkState type_relations;
  // Shown members implementing interface members.
  korvex::analysis::MemberWalkState member_relations;
  size_t projects = 0;
  size_t units = 0;
  size_t problems = 0;
};

// Reports AnalyzingProjects, ParsingProject per project (then what loading
// found wrong with it, and each unit it lists that cannot be read), a Warning
// per problem and AnalysisDone. The cancellation flag is read before each
// project and each unit: once set, CanceledError, and AnalysisDone is not
// sent. A unit that cannot be checked at all is logged and counted. The
// units are checked on up to `jobs` threads; the result and the events are
// those of a check of one unit after the other.
support::Result<DocCheckResult> check_project_docs(korvex::analysis::Analysis& snapshot,
                                                   const workspace::Workspace& workspace,
                                                   bool allow_unresolved_crefs, Reporter& reporter,
                                                   const std::atomic<bool>* cancel, unsigned jobs = 1);

// "Listed unit not documented: its file cannot be read\n--> {project file
// name}:{line}:{column}: {entry}: {unit file} ({reason})": a unit a project
// lists with an `in` path whose file is missing, or could not be read or was
// refused by the size cap (and so was checked as empty); line and column, of
// the listing, counted from 1. Counted as a problem.
std::string listed_unit_warning(std::string_view project_file, uint32_t line, uint32_t column, std::string_view entry,
                                std::string_view unit_path, std::string_view reason);

// "Bad XML documentation comment\n--> {file name}:{line}:{column}: {message}",
// line and column counted from 1; no file name for a path that ends in a
// separator.
std::string bad_doc_comment_warning(std::string_view file_path, uint32_t line, uint32_t column,
                                    std::string_view message);

}  // namespace lumenar::docgen
