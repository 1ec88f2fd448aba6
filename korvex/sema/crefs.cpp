/*
 * Finds the symbol that a cross-reference in a documentation comment points to. resolve_doc_cref
 * first tries resolve_cref, which looks the names up from the scopes around the documented symbol,
 * or from the unit the reference names. If that gives nothing, resolve_cref_unit treats the
 * leading names as a dotted unit name and walks down member tables from there. A null Sym means
 * "not found" throughout, and it is what lets the second attempt run.
 */
#include "korvex/sema/crefs.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvex/sema/lookup.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace sc = types::sema_scope;
namespace td = types::ty_data;

namespace {

constexpr std::string_view kCrefLogTarget = "korvex_sema::cref";

// Capped at 255 to fit the return type. Without the cap, 300 type parameters would wrap round to
// 44 and could match the wrong declaration.
uint8_t arity_of(const xmldoc::SimpleName& n) {
  if (!n.type_param_list) return 0;
  return static_cast<uint8_t>(std::min<size_t>(n.type_param_list->type_params.size(), 255));
}

// Builds the reference as text for the log, for instance "Unit|TMap<K,V>.Add".
std::string path_text(const xmldoc::Cref& cref) {
  std::string out;
  if (cref.unit) out += *cref.unit + "|";
  for (size_t i = 0; i < cref.names.size(); ++i) {
    if (i) out += '.';
    const xmldoc::SimpleName& n = cref.names[i];
    out += n.ident.view();
    if (n.type_param_list) {
      out += '<';
      for (size_t k = 0; k < n.type_param_list->type_params.size(); ++k) {
        if (k) out += ',';
        out += n.type_param_list->type_params[k].view();
      }
      out += '>';
    }
  }
  return out;
}

types::SemaScope unit_scope(types::Unit u) { return sc::Unit{u, {}, types::HelperMap{u, {}, std::nullopt}}; }

bool is_type_or_unit_sym(types::Db& db, Sym s) {
  const types::SymKind& k = types::sym::kind(db, s);
  return types::kind_is_type(k) || types::kind_is_unit(k);
}

// The scopes around the documented symbol, the unit's first.
std::optional<std::vector<types::SemaScope>> scopes_around(types::Db& db, Sym sym) {
  // A type or unit is its own starting point. Any other symbol starts from its parent, and when
  // that is neither a type nor a unit there are no scopes to offer and the result is empty.
  Sym holder = sym;
  if (!is_type_or_unit_sym(db, holder)) {
    holder = types::sym::parent(db, sym);
    if (!holder || !is_type_or_unit_sym(db, holder)) return std::nullopt;
  }
  std::vector<types::SemaScope> scopes;
  // Ends the walk if a chain of containers ever leads back to a type already visited.
  types::Visited seen;
  for (Ty t = types::sym::ty(db, holder); t && seen.insert(t.value); t = types::ty::container(db, t)) {
    const types::TyData& d = types::ty::data(db, t);
    if (auto* o = std::get_if<td::Object>(&d)) {
      scopes.emplace_back(sc::Object{t, o->def});
    } else if (auto* e = std::get_if<td::Ordinal>(&d); e && e->kind == types::OrdinalKind::Enumeration && e->enumeration) {
      scopes.emplace_back(sc::Enum{t, e->enumeration});
    } else if (auto* u = std::get_if<td::Unit>(&d)) {
      scopes.push_back(unit_scope(u->unit));
    }
  }
  // The walk runs from the inside out, but callers want the unit first. For a member of TInner
  // inside TOuter the result is unit, TOuter, TInner.
  std::reverse(scopes.begin(), scopes.end());
  return scopes;
}

// The analysed unit of a name: in the package (with its dependencies),
// else anywhere in the project group; 0 when neither has it.
types::Unit find_unit(UnitServices& units, std::string_view name, Package package, bool trace_group) {
  // The unit's own package wins over the rest of the project group, so the same unit name
  // elsewhere does not take its place.
  if (types::Unit u = units.unit(units.resolve_unit(name, package))) return u;
  UnitRef ref = units.find_unit_in_project_group(name, package);
  types::Unit u = ref ? units.unit(ref) : types::Unit();
  if (u && trace_group) support::log::debug(kCrefLogTarget, "Find unit in project group: {}", name);
  return u;
}

}  // namespace

// Without a unit prefix the search starts from the surrounding scopes with no context. With one,
// the named unit is both the only scope and the starting context.
Sym resolve_cref(types::Db& db, UnitServices& units, types::Unit unit, Sym sym, const xmldoc::Cref& cref) {
  support::log::debug(kCrefLogTarget, "Resolve cref: {} (sym: {})", path_text(cref),
                      types::sym::name_text(db, sym).view());
  std::vector<types::SemaScope> scopes;
  Ty context;
  if (!cref.unit) {
    std::optional<std::vector<types::SemaScope>> around = scopes_around(db, sym);
    if (!around) return Sym();
    scopes = std::move(*around);
  } else {
    // A reference to the documenting unit's own name uses that unit directly, without asking for
    // it by name.
    types::Unit target = support::names_equal(*cref.unit, units.unit_name(unit))
                             ? unit
                             : find_unit(units, *cref.unit, units.unit_package(unit), false);
    if (!target) return Sym();
    scopes.push_back(unit_scope(target));
    context = units.unit_ty(target);
  }
  if (cref.names.empty() || scopes.empty()) return Sym();

  // Captures context by reference, so the loop below narrows each following lookup. For
  // "TList.Add" the first call runs without a context and finds TList, whose type is then the
  // context in which Add is looked up.
  auto look = [&](const xmldoc::SimpleName& n) -> Sym {
    SearchContext cx{db, units, scopes, n.ident.view(), arity_of(n), static_cast<uint32_t>(scopes.size()), {}};
    if (!lookup_in_scope_chain(cx, context, lookup_flag::kUsedUnits) || !cx.result.ok()) return Sym();
    return cx.result.sym;
  };
  // Names before the last must lead to a namespace or a type, since the next name is searched
  // inside it.
  for (size_t i = 0; i + 1 < cref.names.size(); ++i) {
    Sym s = look(cref.names[i]);
    Ty t = s ? types::sym::namespace_or_type_ty(db, s) : Ty();
    if (!t) return Sym();
    context = t;
  }
  Sym last = look(cref.names.back());
  if (!last || !std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(db, last))) return last;
  Ty ns = types::sym::ty(db, last);
  if (!ns || types::ty::tag(db, ns) != types::TyTag::Members) return last;
  // A namespace that names a unit stands for the documenting unit only.
  UnitRef ref = units.namespace_unit(ns);
  // A namespace naming a different unit gives null on purpose: resolve_doc_cref then goes on to
  // resolve_cref_unit, which can find that unit.
  return (ref && ref == units.unit_ref(unit)) ? units.unit_decl(unit) : Sym();
}

// References with an explicit unit prefix are turned away, as resolve_cref has already dealt with
// them.
Sym resolve_cref_unit(types::Db& db, UnitServices& units, Package package, const xmldoc::Cref& cref) {
  if (cref.unit) return Sym();
  // Counts the leading names without type parameters, since a unit name cannot contain any. For
  // "A.B.TList<T>.Add" that is 2.
  size_t n = 0;
  while (n < cref.names.size() && !cref.names[n].type_param_list) ++n;
  // Only the prefixes a unit name can be are asked for: each one asked is
  // a query kept, and a long dotted cref would otherwise ask for every one
  // of its prefixes, the longest first.
  std::string joined;
  std::vector<size_t> ends;  // ends[k - 1]: the length of the first k names joined
  for (size_t i = 0; i < n; ++i) {
    // The length is worked out before appending, so an overlong name is never joined. Later
    // prefixes would only be longer, hence the break. "System" and "Classes" give the lengths 6
    // and 14, the dot included.
    const size_t grown = joined.size() + (i ? 1 : 0) + cref.names[i].ident.view().size();
    if (grown > kMaxUnitNameBytes) break;
    if (i) joined += '.';
    joined += cref.names[i].ident.view();
    ends.push_back(grown);
  }
  types::Unit found;
  size_t k = ends.size();
  // Tries the longest prefix first, so "A.B" is preferred to "A" when both are units. On success k
  // is the number of names the unit used up, and with no match it ends at 0 and found stays null.
  for (; k >= 1; --k)
    if ((found = find_unit(units, std::string_view(joined).substr(0, ends[k - 1]), package, true))) break;
  if (!found) return Sym();
  if (k == cref.names.size()) return units.unit_decl(found);

  std::string members;
  // Collects the names between the unit and the last one, for the log line only.
  for (size_t i = k; i + 1 < cref.names.size(); ++i) {
    if (!members.empty()) members += '.';
    members += cref.names[i].ident.view();
  }
  support::log::debug(kCrefLogTarget, "Cref member {} after [{}]", cref.names.back().ident.view(), members);
  Ty cur = units.unit_ty(found);
  // Descends through member tables directly, without the scope chain or used units. The last
  // name's lookup is returned as it is, null included, while each earlier name must yield a type
  // or namespace to continue in.
  for (size_t i = k; i < cref.names.size(); ++i) {
    const types::SymTable* table = types::ty::member_table(db, cur);
    if (!table) return Sym();
    Sym s = table->lookup(cref.names[i].ident.view(), arity_of(cref.names[i]));
    if (i + 1 == cref.names.size()) return s;
    cur = s ? types::sym::namespace_or_type_ty(db, s) : Ty();
    if (!cur) return Sym();
  }
  return Sym();
}

Sym resolve_doc_cref(types::Db& db, UnitServices& units, Sym sym, const xmldoc::Cref& cref) {
  types::Unit unit = sym ? types::sym::unit(db, sym) : types::Unit();
  if (!unit) return Sym();
  // The surrounding scopes go first, so a nearby declaration takes precedence over a unit of the
  // same name.
  if (Sym s = resolve_cref(db, units, unit, sym, cref)) return s;
  return resolve_cref_unit(db, units, units.unit_package(unit), cref);
}

}  // namespace korvex::sema
