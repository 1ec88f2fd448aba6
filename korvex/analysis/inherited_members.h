#pragma once
// The per-project entries of the documentation's inherited-member
// relations: for each project, the members the metadata builder makes of
// the symbol that declares the project's main unit, with the relation text
// recorded for that symbol. The builder is reached through the narrow
// interface below, which the metadata layer implements.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/types/ids.h"

namespace korvex::analysis {

template <class Members>
class InheritedMemberBuilder {
 public:
  virtual ~InheritedMemberBuilder() = default;
  // MetadataBuilder::build_members with the builder's options.
  virtual Members build_members(types::Sym sym) = 0;
  // The relations map's entry of the symbol, none when it has none.
  virtual std::optional<std::string> relation_text(types::Sym sym) = 0;
};

template <class Members>
struct InheritedMemberEntry {
  Members members;
  std::optional<std::string> relation;
};

// The symbol that declares the unit parsed from the project's main source.
types::Sym project_main_unit_symbol(db::RootDatabase& db, db::Project project);

// One entry per project, in order.
template <class Members>
void collect_inherited_member_relations(db::RootDatabase& db, std::span<const db::Project> projects,
                                        InheritedMemberBuilder<Members>& builder,
                                        std::vector<InheritedMemberEntry<Members>>& out) {
  for (db::Project project : projects) {
    const types::Sym sym = project_main_unit_symbol(db, project);
    out.push_back(InheritedMemberEntry<Members>{builder.build_members(sym), builder.relation_text(sym)});
  }
}

}  // namespace korvex::analysis
