#pragma once
// The run's comment collector as the documentation writers read it.

#include <optional>

#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/doc_lookup.h"

namespace korvex::analysis {

class CheckedDocs final : public DocLookup {
 public:
  // Borrowed for the lookup's lifetime.
  explicit CheckedDocs(const DocCheckOptions& docs) : docs_(docs) {}

  std::optional<DocText> doc(types::Sym sym) const override;
  bool contains_symbol(types::Sym sym) const override { return docs_.contains_symbol(sym); }
  std::optional<DocText> inherited_doc(types::Db& db, types::Sym sym,
                                       const SymRelationMap& implemented) const override;

 private:
  const DocCheckOptions& docs_;
};

}  // namespace korvex::analysis
