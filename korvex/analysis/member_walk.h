#pragma once
// The relations the documentation build and the editor service collect by
// walking every declaration of a unit: the direct supertypes of each type
// (its ancestor and listed interfaces), and which members implement which
// interface members. The build's walks leave out what the documentation
// does not show; the editor's record everything.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "korvex/db/relation_values.h"
#include "korvex/db/types_db.h"
#include "korvex/types/ids.h"
#include "korvex/types/sym_table.h"
#include "support/core/index_map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::analysis {

class DocCheckOptions;

// A set of symbols iterated in insertion order, so that every list built
// from it comes out the same in every run.
class SymSet {
 public:
  // False when already present.
  bool insert(types::Sym sym) { return set_.try_insert(sym.value, std::monostate{}).second; }
  bool contains(types::Sym sym) const { return set_.contains(sym.value); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& e : set_) f(types::Sym{e.key});
  }

 private:
  struct Eq {
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
  };
  support::IndexMap<uint32_t, std::monostate, db::RelationIdHash, Eq> set_;
};

// Symbol -> the symbols related to it.
class SymRelationMap {
 public:
  SymSet& at(types::Sym sym) { return map_[sym.value]; }
  // Null when the symbol has no entry.
  const SymSet* find(types::Sym sym) const {
    auto it = map_.find(sym.value);
    return it == map_.end() ? nullptr : &it->second;
  }
  size_t size() const { return map_.size(); }
  // Every entry of `later` after this map's own, as if recorded here after them.
  void merge(const SymRelationMap& later) {
    for (const auto& [key, set] : later.map_) {
      SymSet& into = map_[key];
      set.for_each([&into](types::Sym s) { into.insert(s); });
    }
  }

 private:
  absl::flat_hash_map<uint32_t, SymSet, db::RelationIdHash> map_;
};

struct MemberWalkState {
  // base -> the types deriving from or implementing it; an interface member
  // -> the members implementing it.
  SymRelationMap subtypes;
  // The reverse: a type -> its direct supertypes; a member -> what it implements.
  SymRelationMap supertypes;
  // Generic instances are recorded and searched as their generic definitions.
  bool resolve_generics = true;

  // (derived, base): base under supertypes[derived], derived under subtypes[base].
  void record(types::Sym derived, types::Sym base);
  // A walk that ran apart (another unit's), taken in as if it had recorded
  // here after this state's own walks; walks only record, so the order of
  // each set is that of the walks one after the other.
  void merge(const MemberWalkState& later) {
    subtypes.merge(later.subtypes);
    supertypes.merge(later.supertypes);
  }
};

// Which members the documentation shows: public, published and automated
// ones always, private and protected ones by the project's settings; a
// symbol whose comment asked to be excluded never.
struct ShownFilter {
  bool show_private_members = false;
  bool show_protected_members = false;
  // The run's excluded symbols; none excluded when empty.
  std::function<bool(types::Sym)> excluded;

  bool shown(types::Db& db, types::Sym sym) const;
};

// The visitors. Each records into the walk state and never stops a walk.
// Interface-member matching on a structured definition: every member of
// each listed interface is looked up by name in the type's own members,
// then up its ancestors; a found member f implementing m records (f, m).
void sym_member_filter(types::Db& db, MemberWalkState& state, types::ObjectDef def);
// The same, recording only implementing members that are shown.
void sym_member_filter_shown(types::Db& db, MemberWalkState& state, const ShownFilter& filter,
                             types::ObjectDef def);
// Direct supertypes of a type symbol: its ancestor, then each listed
// interface, by the symbol declaring it. Only shown symbols, both ends.
void sym_member_emit(types::Db& db, MemberWalkState& state, const ShownFilter& filter, types::Sym sym);
// The same, unfiltered.
void sym_member_emit_b(types::Db& db, MemberWalkState& state, types::Sym sym);
// For a shown type symbol with a structured definition: sym_member_filter_shown.
void sym_member_emit_c(types::Db& db, MemberWalkState& state, const ShownFilter& filter, types::Sym sym);

// Unit-level walks (the unit's symbol, its interface part's declarations,
// its own), one visitor each; true when the walk was stopped (never, as no
// visitor stops it).
// Documentation build: direct supertypes, shown symbols only.
bool collect_sym_members_c(db::TypesDb& db, types::Unit unit, MemberWalkState& state, const ShownFilter& filter);
// Documentation build: interface-member matching for shown type symbols.
bool collect_sym_members_doc(db::TypesDb& db, types::Unit unit, MemberWalkState& state, const ShownFilter& filter);
// Editor service: direct supertypes, unfiltered.
bool collect_sym_members_a(db::TypesDb& db, types::Unit unit, MemberWalkState& state);
// Editor service: interface-member matching, unfiltered.
bool collect_sym_members_b(db::TypesDb& db, types::Unit unit, MemberWalkState& state);
// Editor service: every declaration's comment parsed into `docs`
// (parse_symbol_doc, its problems dropped). A unit without a source map has
// no comment to read.
bool collect_sym_members_d(db::RootDatabase& db, types::Unit unit, DocCheckOptions& docs,
                           std::optional<std::string_view> resources);

// Look-ups of a member table by name (ASCII case ignored) and
// type-parameter count; 0 when absent.
types::Sym symtable_get_by_name(const types::SymTable& table, const wisp::WispText& name, uint32_t type_params);
types::Sym symtable_get(const types::SymTable& table, std::string_view name, uint8_t type_params);

}  // namespace korvex::analysis
