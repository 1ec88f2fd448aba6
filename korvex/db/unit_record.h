#pragma once
// The tracked unit records the parse creates: `Unit` (one part of a parsed
// unit with its tables) and `UnitModule` (the implementation part).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/sema/section_record.h"
#include "korvex/source/source_map.h"
#include "korvex/types/decl_texts.h"
#include "korvex/types/ids.h"
#include "korvex/types/sym_table.h"

namespace korvex::db {

// A documentation comment's place in the unit's position space.
struct CommentRange {
  uint32_t pos = 0;
  uint32_t len = 0;
  friend bool operator==(const CommentRange&, const CommentRange&) = default;
};

// Values of a unit's symbols in the order they were first recorded, indexed
// by symbol as they are recorded: documenting every symbol of a unit looks
// each one up, so a scan per look-up would be quadratic in the unit.
template <class V>
class SymIndexed {
 public:
  using Entry = std::pair<types::Sym, V>;
  SymIndexed() = default;
  SymIndexed(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) set(e.first, e.second);
  }
  // A symbol recorded again keeps its place and takes the new value.
  void set(types::Sym sym, V value) { at(sym) = std::move(value); }
  // The symbol's value, recorded default-made when it has none yet.
  V& at(types::Sym sym) {
    const auto [slot, added] = slots_.try_emplace(sym.value, static_cast<uint32_t>(entries_.size()));
    if (added) entries_.emplace_back(sym, V{});
    return entries_[slot->second].second;
  }
  const V* find(types::Sym sym) const {
    const auto it = slots_.find(sym.value);
    return it == slots_.end() ? nullptr : &entries_[it->second].second;
  }
  const std::vector<Entry>& entries() const { return entries_; }
  void shrink_to_fit() { entries_.shrink_to_fit(); }
  // The index follows from the entries.
  friend bool operator==(const SymIndexed& a, const SymIndexed& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<uint32_t, uint32_t> slots_;
};

// The documented declarations of a unit in declaration order.
using DocComments = SymIndexed<CommentRange>;
// What the unit's declarations write that their records do not keep.
using DeclTextTable = SymIndexed<types::DeclTexts>;

struct UnitData {
  types::Sym decl_id;
  UnitInfo info;
  std::vector<UnitInfo> uses;
  types::SymTable symtable;
  types::SymTable shared_symtable;
  std::vector<types::Ty> helpers;
  // Documented declarations in declaration order.
  DocComments doc_comments;
  DeclTextTable decl_texts;
  // Declaration locations of the unit's symbols and its section records.
  sema::UnitLocTable loc;
  // The units named by `uses` clauses as written (in order, duplicates
  // kept), and the first segments of those names: units and namespaces.
  std::vector<UnitRef> used_units;
  types::SymTable uses_table;
  friend bool operator==(const UnitData&, const UnitData&) = default;
};

struct UnitModuleData {
  Unit unit;
  friend bool operator==(const UnitModuleData&, const UnitModuleData&) = default;
};

// Both absent, or both present with equal files, lengths and spans.
bool source_maps_equal(const std::optional<source::SourceMap>& a, const std::optional<source::SourceMap>& b);

// "System" / "SysInit", ignoring ASCII case.
bool is_system_name(std::string_view name);
bool is_sysinit_name(std::string_view name);

namespace unit {
// Only inside a running query.
Unit create(RootDatabase& db, UnitData fields);
const UnitData& fields(RootDatabase& db, Unit id);
types::Sym decl_id(RootDatabase& db, Unit id);
UnitInfo info(RootDatabase& db, Unit id);
const std::vector<UnitInfo>& uses(RootDatabase& db, Unit id);
const types::SymTable& symtable(RootDatabase& db, Unit id);
const types::SymTable& shared_symtable(RootDatabase& db, Unit id);
const std::vector<types::Ty>& helpers(RootDatabase& db, Unit id);
const std::vector<std::pair<types::Sym, CommentRange>>& doc_comments(RootDatabase& db, Unit id);
std::optional<CommentRange> doc_comment(RootDatabase& db, Unit id, types::Sym sym);
// Null when the unit recorded no text of the symbol's declaration.
const types::DeclTexts* decl_texts(RootDatabase& db, Unit id, types::Sym sym);
const sema::UnitLocTable& loc(RootDatabase& db, Unit id);
const std::vector<UnitRef>& used_units(RootDatabase& db, Unit id);
const types::SymTable& uses_table(RootDatabase& db, Unit id);
// The fields of a unit the running query created, to be filled while it runs.
UnitData& modify(RootDatabase& db, Unit id);
// Once the running query has filled a unit it created: gives back the spare
// capacity of its lists and tables, which every unit of a tree keeps.
void shrink_to_fit(RootDatabase& db, Unit id);
const wisp::WispText& name(RootDatabase& db, Unit id);
UnitOrigin origin(RootDatabase& db, Unit id);
Package package(RootDatabase& db, Unit id);
bool is_system(RootDatabase& db, Unit id);
bool is_sysinit(RootDatabase& db, Unit id);
// Unit_intf: the interface unit of an implementation unit, none otherwise.
Unit intf(RootDatabase& db, Unit id);
// Assigns Unit_intf of a unit the running query created.
void specify_intf(RootDatabase& db, Unit id, Unit interface_unit);
// Unit_source_map: the unit's position space, as the parse assigned it.
const std::optional<source::SourceMap>& source_map(RootDatabase& db, Unit id);
void specify_source_map(RootDatabase& db, Unit id, std::optional<source::SourceMap> map);
// The first symbol of that name and type-parameter count in the used
// units, visited from the last to the first, then in the interface unit's
// used units likewise; 0 when none has it.
types::Sym lookup_in_uses(RootDatabase& db, Unit id, std::string_view name, uint8_t type_params);
}  // namespace unit

// The `unit` query: the parsed unit of a resolved unit key (parse_queries.cpp).
Unit unit_of(RootDatabase& db, UnitInfo info);

namespace unit_module {
UnitModule create(RootDatabase& db, Unit unit);
Unit unit(RootDatabase& db, UnitModule id);
}  // namespace unit_module

}  // namespace korvex::db
