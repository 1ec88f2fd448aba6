#include "korvex/server/code_insight.h"

namespace korvex::server {

namespace {

class AnalysisCodeInsight final : public CodeInsight {
 public:
  // The cursor operations arrive with the code-insight layer's cursor
  // requests; until then they find nothing.
  Cancellable<std::optional<std::string>> hover(analysis::Analysis&, const analysis::FilePosition&) override {
    return std::optional<std::string>();
  }
  Cancellable<std::vector<analysis::NavTarget>> goto_definition(analysis::Analysis&,
                                                                const analysis::FilePosition&) override {
    return std::vector<analysis::NavTarget>();
  }
  Cancellable<std::optional<analysis::HierarchyItem>> prepare_type_hierarchy(analysis::Analysis&,
                                                                             const analysis::FilePosition&) override {
    return std::optional<analysis::HierarchyItem>();
  }
  Cancellable<std::vector<CompletionEntry>> completions(analysis::Analysis&,
                                                        const analysis::FilePosition&) override {
    return std::vector<CompletionEntry>();
  }
  Cancellable<db::SymbolRange> containing_declaration(analysis::Analysis&,
                                                      const analysis::FilePosition&) override {
    return db::SymbolRange{};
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
    return a.workspace_symbols(project, search, cancel);
  }
};

}  // namespace

std::shared_ptr<CodeInsight> analysis_code_insight() { return std::make_shared<AnalysisCodeInsight>(); }

}  // namespace korvex::server
