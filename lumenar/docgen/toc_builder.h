#pragma once
// The tables of contents of the two themes, built from one snapshot of the
// workspace's database after the documentation check.

#include <string>
#include <string_view>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/doc_check.h"
#include "lumenar/docgen/toc.h"
#include "support/error/error.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::docgen {

// Learn: a start page, then a package node per project, units and symbols
// with grouped members, overloads as one page with anchors; fills the url
// table and the search items. The options must be marked for the Learn
// theme (an internal error otherwise). Fails only with CanceledError when
// the snapshot's queries are cancelled. Both builders lay the units out on
// up to `jobs` threads; the contents are those of one unit after the other.
support::Result<TocBuild> build_learn_toc(korvex::analysis::Analysis& snapshot, const workspace::Workspace& workspace,
                                          const korvex::analysis::DocCheckOptions& options, unsigned jobs = 1);

// Legacy: a start page only for two or more projects, a page per
// overload, no search items and no anchors.
support::Result<TocBuild> build_legacy_toc(korvex::analysis::Analysis& snapshot,
                                           const workspace::Workspace& workspace, const korvex::analysis::DocCheckOptions& options,
                                           unsigned jobs = 1);

// "<" -> "(", ">" -> ")", "~" and blank -> "-", "&" removed.
std::string learn_slug(std::string_view text);
// "<" -> "(", ">" -> ")", "@" -> "_", blank -> "-", "&" removed.
std::string legacy_slug(std::string_view text);
// The Legacy start page's file name without ".html": the slug with path
// separators, ":" and the other characters Windows refuses in file names
// turned into "-"; "index" when nothing is left.
std::string legacy_start_page_name(std::string_view slug);
// The project's title unless blank, else "Documentation".
std::string toc_root_title(std::string_view title);

}  // namespace lumenar::docgen
