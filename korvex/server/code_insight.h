#pragma once
// What the request bodies ask of the code-insight layer, behind one narrow
// interface: the server's real binding calls korvex/analysis on the
// request's snapshot; tests put a fake in its place to drive the bodies'
// error and cancellation paths. Every call runs on the snapshot it is
// given and answers "cancelled" when a write made the engine unwind it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/cancellable.h"
#include "korvex/analysis/document_outline.h"
#include "korvex/analysis/hierarchy_item.h"
#include "korvex/analysis/workspace_symbols.h"
#include "korvex/db/ids.h"
#include "korvex/db/symbol_index.h"
#include "korvex/db/symbol_info.h"
#include "korvex/server/convert.h"
#include "korvex/types/ids.h"

namespace korvex::server {

using analysis::Cancellable;

class CodeInsight {
 public:
  virtual ~CodeInsight() = default;

  // Cursor operations: the database's code-insight cursor is set for the
  // position's unit before the snapshot was taken.
  virtual Cancellable<std::optional<std::string>> hover(analysis::Analysis& a, const analysis::FilePosition& p) = 0;
  virtual Cancellable<std::vector<analysis::NavTarget>> goto_definition(analysis::Analysis& a,
                                                                         const analysis::FilePosition& p) = 0;
  virtual Cancellable<std::optional<analysis::HierarchyItem>> prepare_type_hierarchy(
      analysis::Analysis& a, const analysis::FilePosition& p) = 0;
  virtual Cancellable<std::vector<completion::CompletionEntry>> completions(analysis::Analysis& a,
                                                                            const analysis::FilePosition& p) = 0;

  // Without a cursor. File 0: no declaration holds the position.
  virtual Cancellable<db::SymbolRange> containing_declaration(analysis::Analysis& a,
                                                              const analysis::FilePosition& p) = 0;
  virtual Cancellable<std::vector<analysis::NavTarget>> goto_implementation(analysis::Analysis& a, db::UnitInfo unit,
                                                                             types::SymKey key,
                                                                             db::Package package) = 0;
  virtual Cancellable<std::vector<analysis::HierarchyItem>> supertypes(analysis::Analysis& a, db::UnitInfo unit,
                                                                        types::SymKey key) = 0;
  virtual Cancellable<std::vector<analysis::HierarchyItem>> subtypes(analysis::Analysis& a, db::UnitInfo unit,
                                                                      types::SymKey key, db::Package package) = 0;
  virtual Cancellable<std::vector<analysis::OutlineItem>> document_symbols(analysis::Analysis& a,
                                                                            db::Project project,
                                                                            db::SourceFile file) = 0;
  // None when stopped, through the flag or by a write.
  virtual std::optional<std::vector<db::SymbolEntry>> workspace_symbols(analysis::Analysis& a, db::Project project,
                                                                        const analysis::SymbolSearch& search,
                                                                        const analysis::CancelHandle& cancel) = 0;
};

// The binding over korvex/analysis.
std::shared_ptr<CodeInsight> analysis_code_insight();

}  // namespace korvex::server
