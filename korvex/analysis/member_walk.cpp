/*
 * Walks the symbols of one unit and records pairs of related symbols in a state that several walks
 * can share. The relation visitors come down to two templates, one for direct supertypes and one
 * for members that implement interface members; a predicate passed in decides what is kept, so the
 * filtered and unfiltered forms run the same code. The comment walk uses the same traversal but
 * fills the documentation options instead of the state.
 */
#include "korvex/analysis/member_walk.h"

#include "korvex/analysis/doc_check.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"
#include "korvex/types/records.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"

namespace korvex::analysis {

namespace {

using types::ObjectDef;
using types::Sym;
using types::Ty;
using types::Visibility;

// The structured type a symbol declares itself: an alias names another
// symbol's type and relates nothing of its own (the walks do not enter it
// either).
Ty own_declared_type(types::Db& db, Sym sym) {
  const Ty t = types::sym::declared_type(db, sym);
  if (!t) return Ty();
  const Sym declarer = types::ty::declaring_sym(db, t);
  // For an alias TB = TA, asking for TB finds TA as the declarer and gives null. A type with no
  // declaring symbol is kept.
  return declarer && declarer != sym ? Ty() : t;
}

// Example: TFoo lists IRun, which has Run, but only its ancestor TBase declares Run. The climb
// misses in TFoo, finds TBase.Run and records (TBase.Run, IRun.Run). The predicate is asked about
// the implementing member, not the interface's.
template <class Keep>
void match_interface_members(types::Db& db, MemberWalkState& state, ObjectDef def, Keep&& keep) {
  if (!def) return;
  // Copied: resolving generic instances may create records.
  const std::vector<Ty> interfaces = types::object_def::data(db, def).interfaces;
  for (Ty intf : interfaces) {
    // A delegated interface is implemented by the delegate.
    if (types::implements_by_delegation(db, def, intf)) continue;
    if (state.resolve_generics) intf = types::ty::resolve_generic_instance(db, intf);
    // An instance of a generic interface left unresolved has no members of
    // its own: its generic declaration's members (where the comments are)
    // stand for them.
    if (intf && !types::ty::member_table(db, intf))
      if (const Sym definition = types::ty::definition_sym(db, intf))
        if (const Ty declared = types::sym::ty(db, definition)) intf = declared;
    // Checked again because the substitution above may have found no definition, or one without a
    // member table.
    if (!intf || !types::ty::member_table(db, intf)) continue;
    // Gathered before the search, since resolving ancestors below may create records while the
    // member range is being read.
    std::vector<Sym> wanted;
    for (const auto& e : types::ty::members(db, intf)) wanted.push_back(e.value);
    for (Sym m : wanted) {
      const std::string_view name = types::sym::name_text(db, m).view();
      Sym found;
      types::Visited seen;  // erroneous code can make the ancestor chain a circle
      // Insert fails on a definition already seen: in a circle A, B, A the climb ends at the third
      // step with nothing found.
      for (ObjectDef cur = def; cur && seen.insert(cur.value);) {
        found = types::object_def::members(db, cur).lookup(name, 0);
        if (found) break;
        Ty ancestor = types::object_def::ancestor(db, cur);
        if (ancestor && state.resolve_generics) ancestor = types::ty::resolve_generic_instance(db, ancestor);
        cur = ancestor ? types::ty::object_def(db, ancestor) : ObjectDef();
      }
      // The predicate runs after the climb has ended, so a rejected member records nothing; an
      // ancestor's member of the same name does not take its place.
      if (found && keep(found)) state.record(found, m);
    }
  }
}

template <class Keep>
void emit_supertypes(types::Db& db, MemberWalkState& state, Sym sym, Keep&& keep) {
  const Ty t = own_declared_type(db, sym);
  const ObjectDef def = t ? types::ty::object_def(db, t) : ObjectDef();
  if (!def) return;
  auto emit = [&](Ty base) {
    if (!base) return;
    // Instances such as TList<Integer> and TList<string> both become the generic definition's
    // type, so their descendants gather under one base symbol.
    if (state.resolve_generics) {
      if (const Sym definition = types::ty::definition_sym(db, base))
        if (const Ty declared = types::sym::ty(db, definition)) base = declared;
    }
    const Sym s = types::ty::declaring_sym(db, base);
    // Only the base is tested here; a caller that filters must test the deriving symbol itself.
    if (s && keep(s)) state.record(sym, s);
  };
  emit(types::object_def::ancestor(db, def));
  const std::vector<Ty> interfaces = types::object_def::data(db, def).interfaces;
  for (Ty intf : interfaces) emit(intf);
}

// Null for a symbol that is not a type, for an alias and for a type without a structured
// definition; callers skip all three.
ObjectDef structured_def(types::Db& db, Sym sym) {
  if (!types::kind_is_type(types::sym::kind(db, sym))) return ObjectDef();
  const Ty t = own_declared_type(db, sym);
  return t ? types::ty::object_def(db, t) : ObjectDef();
}

// Adapts a visitor that returns nothing by answering Continue after each symbol.
bool walk(db::TypesDb& db, types::Unit unit, const std::function<void(Sym)>& visit) {
  return db::walk_unit_symbols(db, unit, [&](Sym s) {
           visit(s);
           return db::WalkControl::Continue;
         }) == db::WalkControl::Break;
}

}  // namespace

// Both directions are written together so that the two maps stay mirror images. Recording a pair
// again changes nothing, as the sets drop duplicates.
void MemberWalkState::record(Sym derived, Sym base) {
  supertypes.at(derived).insert(base);
  subtypes.at(base).insert(derived);
}

bool ShownFilter::shown(types::Db& db, Sym sym) const {
  switch (types::sym::visibility(db, sym)) {
    case Visibility::StrictPrivate:
    case Visibility::Private:
      if (!show_private_members) return false;
      break;
    case Visibility::StrictProtected:
    case Visibility::Protected:
      if (!show_protected_members) return false;
      break;
    case Visibility::Public:
    case Visibility::Published:
    case Visibility::Automated: break;
  }
  // An empty std::function throws when called, so it is tested first.
  return !(excluded && excluded(sym));
}

void sym_member_filter(types::Db& db, MemberWalkState& state, ObjectDef def) {
  match_interface_members(db, state, def, [](Sym) { return true; });
}

void sym_member_filter_shown(types::Db& db, MemberWalkState& state, const ShownFilter& filter, ObjectDef def) {
  match_interface_members(db, state, def, [&](Sym f) { return filter.shown(db, f); });
}

void sym_member_emit(types::Db& db, MemberWalkState& state, const ShownFilter& filter, Sym sym) {
  if (!filter.shown(db, sym)) return;
  emit_supertypes(db, state, sym, [&](Sym s) { return filter.shown(db, s); });
}

void sym_member_emit_b(types::Db& db, MemberWalkState& state, Sym sym) {
  emit_supertypes(db, state, sym, [](Sym) { return true; });
}

// The filter works twice: here on the type, then on each member found to implement something. The
// interface and its members are not tested.
void sym_member_emit_c(types::Db& db, MemberWalkState& state, const ShownFilter& filter, Sym sym) {
  if (!filter.shown(db, sym)) return;
  if (const ObjectDef def = structured_def(db, sym)) sym_member_filter_shown(db, state, filter, def);
}

bool collect_sym_members_c(db::TypesDb& db, types::Unit unit, MemberWalkState& state, const ShownFilter& filter) {
  return walk(db, unit, [&](Sym s) { sym_member_emit(db, state, filter, s); });
}

bool collect_sym_members_doc(db::TypesDb& db, types::Unit unit, MemberWalkState& state, const ShownFilter& filter) {
  return walk(db, unit, [&](Sym s) { sym_member_emit_c(db, state, filter, s); });
}

bool collect_sym_members_a(db::TypesDb& db, types::Unit unit, MemberWalkState& state) {
  return walk(db, unit, [&](Sym s) { sym_member_emit_b(db, state, s); });
}

bool collect_sym_members_b(db::TypesDb& db, types::Unit unit, MemberWalkState& state) {
  return walk(db, unit, [&](Sym s) {
    if (const ObjectDef def = structured_def(db, s)) sym_member_filter(db, state, def);
  });
}

bool collect_sym_members_d(db::RootDatabase& db, types::Unit unit, DocCheckOptions& docs,
                           std::optional<std::string_view> resources) {
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return false;
  // Built once, before the walk, and shared by the lookups of all symbols in the unit.
  const DocCommentIndex comments = doc_comment_index(db::unit::doc_comments(db, unit));
  DocXmlContext cx(db);
  std::string scratch;
  return walk(cx.types(), unit, [&](Sym s) {
    // One buffer serves the whole walk; clearing it keeps a symbol's text out of the next one's.
    scratch.clear();
    (void)parse_symbol_doc(docs, cx, comments, *map, resources, s, scratch);
  });
}

Sym symtable_get_by_name(const types::SymTable& table, const wisp::WispText& name, uint32_t type_params) {
  // The table takes an 8-bit count. Without this test 256 would wrap to 0 and could match a symbol
  // without type parameters.
  if (type_params > 0xff) return Sym();
  return table.lookup(name.view(), static_cast<uint8_t>(type_params));
}

Sym symtable_get(const types::SymTable& table, std::string_view name, uint8_t type_params) {
  return table.lookup(name, type_params);
}

}  // namespace korvex::analysis
