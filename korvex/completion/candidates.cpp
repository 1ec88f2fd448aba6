/*
 * Builds the lists that code completion offers at a cursor, along two separate paths. Symbols are
 * gathered by walking the scope chain of a kibitz result; such a list can be narrowed in place by
 * visibility and label, then turned into entries, dropping symbols whose type does not fit. Unit
 * names are gathered from a package and its dependencies, cut by an optional prefix and appended
 * straight to the caller's output. The last function moves unit names behind all other entries.
 * Sets that must outlive one call, such as visited packages and seen names, belong to the caller.
 */
#include "korvex/completion/candidates.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/display/sym_display.h"
#include "korvex/sema/lookup.h"
#include "korvex/types/records.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::completion {

using types::Sym;
using types::Ty;

void collect_unit_name_set(db::RootDatabase& db, const std::vector<db::UnitRef>& refs, wisp::NameSet& set) {
  for (db::UnitRef ref : refs) set.insert(db::unit_ref::data(db, ref).name);
}

// `current_scope` counts from 1, so 3 means `scopes[2]`; 0 and anything past the end panic. Null
// when that scope is not an object scope. The pointer points into `result.scopes` and holds only
// while that vector is unchanged.
const types::sema_scope::Object* kibitz_current_scope(const db::KibitzResult& result) {
  if (result.current_scope == 0 || result.current_scope > result.scopes.size())
    support::panic(fmt::format("index out of bounds: the len is {} but the index is {}", result.scopes.size(),
                               static_cast<int64_t>(result.current_scope) - 1));
  return std::get_if<types::sema_scope::Object>(&result.scopes[result.current_scope - 1]);
}

std::vector<Sym> collect_scope_completions(db::RootDatabase& db, sema::UnitServices& units, db::KibitzResult& result,
                                           uint16_t flags) {
  db::TypesDb t(db);
  std::vector<Sym> out;
  sema::SearchContext cx{t, units, result.scopes, {}, 0, result.current_scope, {}};
  const Ty container = result.context.container;
  if (flags & scope_filter::kSingleWalk) {
    // Types are listed ahead of everything else, since this walk sees them first.
    sema::visit_scope_chain(cx, container, flags | scope_filter::kTypesOnly, [&](Sym s) { out.push_back(s); });
    // The walk has no early end, so the full walk follows; it adds only
    // what the first one did not list.
    std::unordered_set<uint32_t> listed;
    for (Sym s : out) listed.insert(s.value);
    // `listed` also grows here, so a symbol met twice in this walk is added once; the plain walk
    // below does no such check.
    sema::visit_scope_chain(cx, container, flags, [&](Sym s) {
      if (listed.insert(s.value).second) out.push_back(s);
    });
    return out;
  }
  sema::visit_scope_chain(cx, container, flags, [&](Sym s) { out.push_back(s); });
  return out;
}

namespace {

// The class whose code holds the cursor: a method body's Self, or the type
// being declared.
Ty class_at_cursor(const db::KibitzResult& result) {
  // Walks from the current scope down to index 0: a `current_scope` of 3 tries 2, 1, 0, and 0
  // tries nothing. A local scope without a Self is passed over, so the search goes on outwards.
  // The first Self or object scope wins.
  for (size_t i = std::min<size_t>(result.current_scope, result.scopes.size()); i-- > 0;) {
    const types::SemaScope& scope = result.scopes[i];
    if (const auto* local = std::get_if<types::sema_scope::Local>(&scope))
      if (local->scope.self_ty) return *local->scope.self_ty;
    if (const auto* object = std::get_if<types::sema_scope::Object>(&scope)) return object->ty;
  }
  return Ty();
}

// Reduces a generic instance to its definition so that classes can be compared by definition. A
// null type gives a null definition, which ends the ancestor walk in `descends_from`.
types::ObjectDef def_of(types::Db& db, Ty t) {
  if (!t) return types::ObjectDef();
  if (Ty r = types::ty::resolve_generic_instance_deep(db, t)) t = r;
  return types::ty::object_def(db, t);
}

// Whether `t` is the class `def` or descends from it (generic instances
// count as their definition).
bool descends_from(types::Db& db, Ty t, types::ObjectDef def) {
  std::vector<types::ObjectDef> seen;
  for (types::ObjectDef d = def_of(db, t); d; d = def_of(db, types::object_def::ancestor(db, d))) {
    if (d == def) return true;
    // An ancestor chain that loops, such as A, B, A, would otherwise never end.
    if (std::find(seen.begin(), seen.end(), d) != seen.end()) return false;
    seen.push_back(d);
  }
  return false;
}

// Whether a member may be written at the cursor.
struct Accessibility {
  db::RootDatabase& db;
  db::TypesDb t;
  db::UnitInfo cursor_unit;
  Ty cursor_class;
  std::unordered_map<uint32_t, bool> same_unit;  // by unit record

  Accessibility(db::RootDatabase& d, const db::KibitzResult& result)
      : db(d), t(d), cursor_unit(db::unit::info(d, result.unit)), cursor_class(class_at_cursor(result)) {}

  // Units are compared by their info, not by record. Each record's answer is cached, as many
  // symbols share a unit. A symbol without a unit counts as foreign.
  bool in_cursor_unit(Sym s) {
    const types::Unit unit = types::sym::unit(t, s);
    if (!unit) return false;
    auto [it, added] = same_unit.try_emplace(unit.value, false);
    if (added) it->second = db::unit::info(db, unit) == cursor_unit;
    return it->second;
  }

  // Plain private and protected members are open to the whole unit; the strict ones skip that
  // test.
  bool visible(Sym s, types::Visibility v, types::ObjectDef owner) {
    if (v >= types::Visibility::Public) return true;
    const bool strict = v == types::Visibility::StrictPrivate || v == types::Visibility::StrictProtected;
    if (!strict && in_cursor_unit(s)) return true;
    // A plain private member that gets here lies in another unit, so it is refused. A strict
    // private one needs the cursor to be in the owner class itself, not in a descendant.
    if (v == types::Visibility::StrictPrivate || v == types::Visibility::Private)
      return v == types::Visibility::StrictPrivate && def_of(t, cursor_class) == owner;
    return descends_from(t, cursor_class, owner);
  }
};

// Method kinds not named here, and class fields and properties, do not count as needing an
// instance, so a class context keeps them.
bool instance_member(const types::SymKind& k) {
  if (const auto* m = std::get_if<types::sym_kind::Method>(&k))
    return m->kind == types::MethodKind::Procedure || m->kind == types::MethodKind::Function ||
           m->kind == types::MethodKind::Destructor;
  if (const auto* f = std::get_if<types::sym_kind::Field>(&k)) return !f->is_class;
  if (const auto* p = std::get_if<types::sym_kind::Property>(&k)) return !p->is_class;
  return false;
}

}  // namespace

// The first symbol with a given label wins and the order is kept, so the order of `syms` decides
// which one survives.
void filter_accessible(db::RootDatabase& db, const db::KibitzResult& result, bool class_context,
                       std::vector<Sym>& syms) {
  Accessibility access(db, result);
  types::Db& t = access.t;
  wisp::NameSet labels;
  std::vector<Sym> kept;
  kept.reserve(syms.size());
  for (Sym s : syms) {
    // Kind and visibility filter members of structured types only.
    const types::SymData& d = types::sym::data(t, s);
    const bool instance = class_context && instance_member(d.kind);
    const types::Visibility visibility = d.visibility;
    const Sym parent = d.parent;
    if ((instance || visibility < types::Visibility::Public) && parent)
      if (const types::ObjectDef owner = types::sym::object_def(t, parent))
        if (instance || !access.visible(s, visibility, owner)) continue;
    // The label is the name with its type parameters: the name and their
    // number tell labels apart without writing them.
    const uint8_t arity = types::sym::type_param_count(t, s);
    const wisp::WispText& name = types::sym::name_text(t, s);
    // `insert` is true for a label already held. Overloads of `Add` collapse into one, while
    // `TList` and a one-parameter `TList`, keyed `TList<1>`, both stay. Rejected members never get
    // this far, so a hidden one does not block a later visible one of the same name.
    if (labels.insert(arity == 0 ? name : wisp::WispText(fmt::format("{}<{}>", name.view(), arity)))) continue;
    kept.push_back(s);
  }
  syms = std::move(kept);
}

CompletionEntry completion_item_for_sym(types::Db& db, Sym sym) {
  CompletionEntry entry;
  entry.label = wisp::WispText(display::SymDisplay::name_with_type_params(db, sym).str());
  namespace opt = display::sym_display_option;
  entry.detail =
      display::SymDisplay{&db, sym, types::sym::ty(db, sym), opt::kKeyword | opt::kName | opt::kTypeParams | opt::kDetail}
          .str();
  entry.kind = db::symbol_kind_code(db, sym);
  const uint16_t flags = types::sym::flags(db, sym);
  // The two flags are tested apart, so one entry can carry both tags.
  if (flags & types::sym_flag::kBuiltin) entry.tags |= kTagBuiltin;
  if (flags & types::sym_flag::kSpecialType) entry.tags |= kTagSpecialSystem;
  return entry;
}

bool passes_valid_type(types::Db& db, Sym sym, const ValidType& valid) {
  const Ty ty = types::sym::ty(db, sym);
  // A symbol without a type passes whatever is asked for, and the cases below never see a null
  // symbol type.
  if (!ty) return true;
  switch (valid.kind) {
    case ValidType::Any:
      return true;
    case ValidType::Type:
      return ty == valid.ty ||
             types::ty::resolve_generic_instance(db, ty) == types::ty::resolve_generic_instance(db, valid.ty);
    case ValidType::Assignable:
      return types::is_compatible(types::ty_compatibility(db, valid.ty, types::ty::resolve_generic_instance(db, ty)));
    case ValidType::Forms:
      return valid.forms.contains(types::ty::type_class(db, ty));
  }
  return true;
}

std::vector<CompletionEntry> collect_completion_items(types::Db& db, const std::vector<Sym>& syms,
                                                      const ValidType& valid) {
  std::vector<CompletionEntry> out;
  for (Sym s : syms) {
    if (!passes_valid_type(db, s, valid)) continue;
    // Runs only for the first item that passes, so a list filtered down to nothing allocates
    // nothing.
    if (out.empty()) out.reserve(4);
    out.push_back(completion_item_for_sym(db, s));
  }
  return out;
}

// With prefix `System.`, the name `System.Classes` yields the label `Classes`, and
// `Winapi.Windows` yields none. Letter case counts in the comparison. Without a prefix every name
// matches whole.
std::optional<CompletionEntry> match_completion_prefix(std::string_view name, std::optional<std::string_view> prefix,
                                                       uint8_t kind) {
  if (prefix) {
    if (name.size() < prefix->size() || name.substr(0, prefix->size()) != *prefix) return std::nullopt;
    name.remove_prefix(prefix->size());
  }
  CompletionEntry entry;
  entry.label = wisp::WispText(name);
  entry.kind = kind;
  return entry;
}

void collect_package_unit_names(db::RootDatabase& db, db::Package package, UnitNameContext& cx,
                                std::unordered_set<uint32_t>& visited) {
  // Depth first without recursion: a package's own names come before those
  // of its dependencies, which come in the order it lists them.
  std::vector<db::Package> stack{package};
  while (!stack.empty()) {
    const db::Package p = stack.back();
    stack.pop_back();
    // Tested when popped, not when pushed: a package may wait on the stack twice, but its units
    // are read once, and circular dependencies end here.
    if (!visited.insert(p.value).second) continue;
    for (const auto& entry : db::package_units(db, p).map) {
      // Keyed by the full name and recorded before the prefix test, so a name found in several
      // packages is tried once, whether it matched or not.
      if (cx.seen.insert(entry.key)) continue;
      if (auto item = match_completion_prefix(entry.key.view(), cx.prefix, kUnitNameKind)) {
        // Must precede the move below, which takes the label out of `item`.
        cx.labels.insert(item->label);
        cx.out->push_back(std::move(*item));
      }
    }
    const std::vector<db::Package>& deps = db::package_deps(db, p);
    // Pushed in reverse so that the first dependency is popped first: for A, B the stack gets B,
    // then A.
    for (auto it = deps.rbegin(); it != deps.rend(); ++it) stack.push_back(*it);
  }
}

// Puts unit names last and otherwise keeps the order: with `from` 2, the items x, U1, y, U2 become
// x, y, U1, U2, where U1 and U2 are unit names. `from` must lie between 1 and the size, so an
// empty list panics; beyond that check it does not affect the result.
void insertion_sort_completion_items(std::vector<CompletionEntry>& items, size_t from) {
  if (from == 0 || from > items.size())
    support::panic(fmt::format("completion items sorted from {} of {}", from, items.size()));
  // Items before `from` are in order already, so one stable partition of
  // the whole list gives what inserting each later item would.
  std::stable_partition(items.begin(), items.end(),
                        [](const CompletionEntry& e) { return e.kind != kUnitNameKind; });
}

}  // namespace korvex::completion
