/*
 * Binds the CodeInsight interface to the analysis library by passing each request straight to the
 * Analysis it is given. Results come back unchanged, so a cancelled answer reaches the caller as
 * such and is neither retried nor turned into an empty result here. The binding has no fields: all
 * state lives in the caller's Analysis, which must stay alive for the length of the call.
 */
#include "korvex/server/code_insight.h"

namespace korvex::server {

namespace {

class AnalysisCodeInsight final : public CodeInsight {
 public:
  Cancellable<std::optional<std::string>> hover(analysis::Analysis& a, const analysis::FilePosition& p) override {
    // Only the project and file of the position go on. The place inside the file comes from the
    // cursor already set in the database, so a snapshot taken before that cursor was set would
    // answer for another position.
    return a.hover(p.project, p.file);
  }
  Cancellable<std::vector<analysis::NavTarget>> goto_definition(analysis::Analysis& a,
                                                                const analysis::FilePosition& p) override {
    return a.goto_definition(p.project, p.file);
  }
  Cancellable<std::optional<analysis::HierarchyItem>> prepare_type_hierarchy(
      analysis::Analysis& a, const analysis::FilePosition& p) override {
    return a.prepare_type_hierarchy(p.project, p.file);
  }
  // Keywords, symbols and the namespaces of unit names: the options of
  // every request.
  Cancellable<std::vector<completion::CompletionEntry>> completions(analysis::Analysis& a,
                                                                    const analysis::FilePosition& p) override {
    return a.completions(p.project, p.file, completion::CompletionOptions{true, true, true});
  }
  Cancellable<db::SymbolRange> containing_declaration(analysis::Analysis& a,
                                                      const analysis::FilePosition& p) override {
    // Takes the whole position, unlike the cursor operations above, because no cursor has been set
    // for this call.
    return a.containing_declaration(p);
  }

  Cancellable<std::vector<analysis::NavTarget>> goto_implementation(analysis::Analysis& a, db::UnitInfo unit,
                                                                    types::SymKey key, db::Package package) override {
    return a.goto_implementation(unit, key, package);
  }
  Cancellable<std::vector<analysis::HierarchyItem>> supertypes(analysis::Analysis& a, db::UnitInfo unit,
                                                               types::SymKey key) override {
    return a.supertypes(unit, key);
  }
  Cancellable<std::vector<analysis::HierarchyItem>> subtypes(analysis::Analysis& a, db::UnitInfo unit,
                                                             types::SymKey key, db::Package package) override {
    return a.subtypes(unit, key, package);
  }
  Cancellable<std::vector<analysis::OutlineItem>> document_symbols(analysis::Analysis& a, db::Project project,
                                                                   db::SourceFile file) override {
    return a.document_symbols(project, file);
  }
  std::optional<std::vector<db::SymbolEntry>> workspace_symbols(analysis::Analysis& a, db::Project project,
                                                                const analysis::SymbolSearch& search,
                                                                const analysis::CancelHandle& cancel) override {
    // An empty vector means the search ran and matched nothing; only nullopt means it was stopped,
    // so callers must test the optional first.
    return a.workspace_symbols(project, search, cancel);
  }
};

}  // namespace

std::shared_ptr<CodeInsight> analysis_code_insight() { return std::make_shared<AnalysisCodeInsight>(); }

}  // namespace korvex::server
