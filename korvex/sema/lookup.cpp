/*
 * Finds the symbol a name means at a point in the source, or enumerates the symbols reachable from
 * there. Each entry point builds a Walker that goes from an inner scope outward, or straight into
 * a qualifying type, and ends up probing symbol tables. A name search stops at the first accepted
 * match and writes it to the shared SearchContext; an enumeration reports false from every step,
 * so the same code runs through to the end. Types are searched helper first, then own members,
 * then ancestors, with helpers taken from a map on the bottom unit scope that is completed on
 * first need.
 */
#include "korvex/sema/lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace sc = types::sema_scope;
namespace lf = lookup_flag;

namespace {

// Container chains and helper targets come from source that may be cyclic;
// every walk along them remembers what it met.
class Seen {
 public:
  // Returns false for a type met before, which callers take as the end of that path. The search is
  // linear over type handles, so two distinct handles for equivalent types count as different.
  bool insert(Ty t) {
    if (std::find(met_.begin(), met_.end(), t) != met_.end()) return false;
    met_.push_back(t);
    return true;
  }

 private:
  std::vector<Ty> met_;
};

// False for a type without an object definition, so callers need not test for one first.
bool is_helper_type(types::Db& db, Ty t) {
  types::ObjectDef d = types::ty::object_def(db, t);
  return d && types::is_helper(types::object_def::kind(db, d));
}

// One walk: either a search for cx.name (the first match stops it) or, with
// a collector, the enumeration of every symbol met.
class Walker {
 public:
  // The collector is borrowed and must outlive the walker; null selects the name search.
  Walker(SearchContext& cx, const Collector* collect) : cx_(cx), db_(cx.db), units_(cx.units), collect_(collect) {}

  // A qualifier replaces the scope walk entirely: cx.start is then neither checked nor used.
  bool chain(Ty qualifier, uint16_t flags) {
    if (qualifier) return in_type(qualifier, flags);
    // Tested before the bounds check, so an oversized id panics with its own text. Below that
    // limit the next check reports the position, not the id: start 5 with 3 scopes gives len 3 and
    // index 4, and start 0 gives index -1.
    if (cx_.start > kMaxScopeIndex + 2) support::panic(std::string(kMaxValueAssert));
    if (cx_.start == 0 || cx_.start > cx_.scopes.size())
      support::panic(fmt::format("index out of bounds: the len is {} but the index is {}", cx_.scopes.size(),
                                 static_cast<int64_t>(cx_.start) - 1));
    // Ids are positions plus one, so start 3 visits scopes[2], scopes[1] and scopes[0]. Ending at
    // id 1 keeps the unsigned counter from wrapping.
    for (uint32_t id = cx_.start; id >= 1; --id)
      if (scope_step(cx_.scopes[id - 1], flags)) return true;
    return false;
  }

  // Searches a type as seen from inside its declaration: members and ancestors first, then its
  // generic parameters, then, for a helper, the type it extends.
  bool in_object_scope(Ty type, uint16_t flags) {
    if (!types::ty::object_def(db_, type)) return false;
    if (in_type(type, flags)) return true;
    if (type_params(types::ty::declaring_sym(db_, type), type, flags)) return true;
    types::ObjectDef d = types::ty::object_def(db_, type);
    // by_data may already have probed the target's own table, but going through in_type also
    // reaches the target's ancestors. kNoHelper keeps the target's helper, possibly this very one,
    // from being searched again.
    if (Ty target = types::object_def::helper_target(db_, d)) return in_type(target, flags | lf::kNoHelper);
    return false;
  }

  bool in_type(Ty type, uint16_t flags) {
    if (!type) return false;
    // An instance that does not resolve is searched as it stands; an ancestor that does not
    // resolve ends the walk further down.
    if (flags & lf::kUsedUnits)
      if (Ty r = types::ty::resolve_generic_instance_deep(db_, type)) type = r;
    // A class reference is searched as its class. The added kClassOnly is applied by keep only
    // when collecting, so it does not filter a name search.
    if (auto* c = types::ty::get_if<types::ty_data::ClassRef>(db_, type)) {
      type = types::ty::resolve_generic_instance(db_, c->class_ty);
      flags |= lf::kClassOnly;
    }
    // Members are reached through any depth of pointers, so a pointer to a pointer to a record
    // ends at the record. A pointer cycle has no such end and finds nothing.
    Seen pointers;
    while (auto* p = types::ty::get_if<types::ty_data::Pointer>(db_, type)) {
      if (!pointers.insert(type)) return false;
      type = types::ty::resolve_generic_instance(db_, p->target);
    }
    if (!type) return false;
    // kAncestorsOnly skips the starting type together with its helper; the loop below still
    // searches from the first ancestor up.
    if (!(flags & lf::kAncestorsOnly) && with_helper(type, flags)) return true;

    Seen visited;
    visited.insert(type);
    const bool searching_helper = is_helper_type(db_, type);
    Ty cur = type;
    for (;;) {
      types::ObjectDef d = types::ty::object_def(db_, cur);
      if (!d) return false;
      Ty anc = types::object_def::ancestor(db_, d);
      if (!anc) return false;
      if (flags & lf::kUsedUnits) {
        anc = types::ty::resolve_generic_instance_deep(db_, anc);
        if (!anc) return false;
      }
      // The ancestor is written in terms of the descendant's parameters. If TList<T> descends from
      // TBase<T>, walking up from TList<Integer> must give TBase<Integer>; since cur becomes that
      // instance, the arguments carry on to the next level.
      anc = types::instantiate_generic(db_, anc, types::ty::type_args(db_, cur));
      if (!visited.insert(anc)) return false;
      // From a helper, only helper ancestors are followed; the type it extends is reached by
      // by_data instead.
      if (searching_helper && !is_helper_type(db_, anc)) return false;
      // Each ancestor's helper comes before that ancestor's members but after everything in its
      // descendants.
      if (with_helper(anc, flags)) return true;
      cur = anc;
    }
  }

 private:
  const sc::Unit* bottom_unit() const {
    return cx_.scopes.empty() ? nullptr : std::get_if<sc::Unit>(&cx_.scopes.front());
  }
  sc::Unit* bottom_unit_mut() { return cx_.scopes.empty() ? nullptr : std::get_if<sc::Unit>(&cx_.scopes.front()); }

  // A symbol refused here counts as not found and the walk goes on outward. With kTypesOnly, a
  // variable therefore does not hide a type of the same name in an outer scope.
  bool keep(Sym s, uint16_t flags) {
    const types::SymKind& k = types::sym::kind(db_, s);
    if ((flags & lf::kTypesOnly) && !types::kind_is_type_or_scope(k)) return false;
    if (collect_) {
      // The two member filters exclude each other: with both set, as when a class reference is
      // visited under kInstanceOnly, no symbol passes.
      if ((flags & lf::kInstanceOnly) && types::sym::is_class_member(db_, s)) return false;
      if ((flags & lf::kClassOnly) && !types::sym::is_class_member(db_, s)) return false;
    }
    return true;
  }

  // The one place that writes cx.result. A failed search leaves the earlier contents, so callers
  // must go by the returned bool.
  bool match(Ty ty, Sym s, uint16_t flags) {
    cx_.result = LookupResult{ty, s, 1, (flags & lf::kFromUsedUnit) ? kOriginUsedUnit : kOriginThisUnit};
    return true;
  }

  // Returning false after collecting is what keeps an enumeration going through all remaining
  // tables.
  bool probe(const types::SymTable& table, Ty ty, uint16_t flags) {
    if (collect_) {
      for (const auto& e : table)
        if (e.value && keep(e.value, flags)) (*collect_)(e.value);
      return false;
    }
    Sym s = (cx_.arity == 0 && (flags & lf::kAttributeSuffix)) ? table.lookup_attribute(cx_.name)
                                                                : table.lookup(cx_.name, cx_.arity);
    if (!s || !keep(s, flags)) return false;
    return match(ty, s, flags);
  }

  // The generic type parameters of a routine or structured type.
  bool type_params(Sym owner, Ty ty, uint16_t flags) {
    if (!owner) return false;
    // The first parameter matching in name and arity decides: if keep refuses it, later ones are
    // not tried.
    for (Sym p : types::sym::type_params(db_, owner)) {
      if (collect_) {
        if (keep(p, flags)) (*collect_)(p);
        continue;
      }
      if (!support::names_equal(types::sym::name_text(db_, p).view(), cx_.name) ||
          types::sym::type_param_count(db_, p) != cx_.arity)
        continue;
      if (!keep(p, flags)) return false;
      return match(ty, p, flags);
    }
    return false;
  }

  // The unit's own table comes first, so its names hide equal names in its interface.
  bool own_tables(types::Unit unit, uint16_t flags) {
    if (probe(units_.unit_table(unit), units_.unit_ty(unit), flags)) return true;
    if (types::Unit intf = units_.unit_intf(unit))
      if (probe(units_.unit_table(intf), units_.unit_ty(intf), flags)) return true;
    return false;
  }

  bool used_units_of(types::Unit unit, uint16_t flags) {
    const std::vector<UnitRef> refs = units_.used_units(unit);
    // Read backwards so that the unit listed last wins: with A then B in the list, a name in both
    // comes from B. References that yield no unit are skipped.
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
      types::Unit u = units_.unit(*it);
      if (u && probe(units_.unit_table(u), units_.unit_ty(u), flags)) return true;
    }
    return false;
  }

  bool scope_step(types::SemaScope& scope, uint16_t flags) {
    if (auto* u = std::get_if<sc::Unit>(&scope)) {
      if (own_tables(u->unit, flags)) return true;
      if (probe(units_.uses_table(u->unit), Ty(), flags)) return true;
      // The units and namespaces of the interface's uses clauses are named
      // in the implementation too (Geo.Units.Metres, PasTree.TPasElement),
      // as those of its own are.
      const types::Unit intf = units_.unit_intf(u->unit);
      if (intf && probe(units_.uses_table(intf), Ty(), flags)) return true;
      // Without kUsedUnits the search ends at names the unit and its uses clauses declare
      // themselves.
      if (!(flags & lf::kUsedUnits)) return false;
      if (probe(u->imports, Ty(), flags)) return true;
      // Set only after the imports are probed, so a match there still reports kOriginThisUnit
      // unless the caller passed the flag.
      const uint16_t used = flags | lf::kFromUsedUnit;
      if (used_units_of(u->unit, used)) return true;
      return intf && used_units_of(intf, used);
    }
    if (auto* o = std::get_if<sc::Object>(&scope)) return in_object_scope(o->ty, flags);
    if (auto* e = std::get_if<sc::Enum>(&scope)) return probe(types::enum_def::data(db_, e->def).members, e->ty, flags);
    if (auto* t = std::get_if<sc::WithTypeParams>(&scope)) return probe(t->type_params, Ty(), flags);
    if (auto* w = std::get_if<sc::WithContainer>(&scope)) return containers(w->ty, flags);
    auto& local = std::get<sc::Local>(scope).scope;
    // The with scope added last is searched first, and all of them come before the routine's
    // locals, which they can hide.
    for (auto it = local.with_scopes.rbegin(); it != local.with_scopes.rend(); ++it)
      if (in_type(it->ty, flags)) return true;
    if (probe(local.symbols(), Ty(), flags)) return true;
    if (local.proc_ty && type_params(types::ty::declaring_sym(db_, local.proc_ty), Ty(), flags)) return true;
    return local.self_ty && containers(*local.self_ty, flags);
  }

  // A type's members, then those of its container, outward.
  bool containers(Ty t, uint16_t flags) {
    Seen seen;
    // The seen set ends a container chain that loops back on itself.
    for (; t && seen.insert(t); t = types::ty::container(db_, t))
      if (in_object_scope(t, flags)) return true;
    return false;
  }

  // Helpers come from the bottom unit's map whichever scope the walk has reached, and win over the
  // type's own members. If the bottom scope is not a unit, only the type itself is searched.
  // kNoHelper on the inner call stops a helper from being looked up for the helper.
  bool with_helper(Ty type, uint16_t flags) {
    if (!(flags & lf::kNoHelper))
      if (sc::Unit* u = bottom_unit_mut())
        if (Ty h = find_helper(db_, units_, u->helpers, type, (flags & lf::kUsedUnits) != 0))
          if (in_type(h, flags | lf::kNoHelper)) return true;
    Seen targets;
    return by_data(type, flags, targets);
  }

  bool by_data(Ty type, uint16_t flags, Seen& targets) {
    if (!type || !targets.insert(type)) return false;
    const types::TyData& data = types::ty::data(db_, type);
    switch (types::tag_of(data)) {
      case types::TyTag::Ordinal: {
        const auto& o = std::get<types::ty_data::Ordinal>(data);
        if (o.kind != types::OrdinalKind::Enumeration || o.detail != 1 || !o.enumeration) return false;
        return probe(types::enum_def::data(db_, o.enumeration).members, type, flags);
      }
      case types::TyTag::Object: {
        if (const types::SymTable* t = types::ty::member_table(db_, type))
          if (probe(*t, type, flags)) return true;
        types::ObjectDef d = std::get<types::ty_data::Object>(data).def;
        if (!types::is_helper(types::object_def::kind(db_, d))) return false;
        // The ancestor chain covers a helper's helper ancestor.
        if (is_helper_type(db_, types::object_def::ancestor(db_, d))) return false;
        // A helper without a helper ancestor falls through to the members of the type it extends.
        // Passing the same targets set on ends a cycle of helper targets.
        return by_data(types::object_def::helper_target(db_, d), flags | lf::kNoHelper, targets);
      }
      case types::TyTag::GenParam: {
        // A constraint may name the parameter again (T: IComparer<T>, or
        // U: T and T: U): a parameter already being searched adds nothing.
        if (!gen_params_.insert(type)) return false;
        // Copied: searching a constraint may resolve generic instances,
        // which creates types.
        const std::vector<Ty> constraints = *std::get<types::ty_data::GenParam>(data).constraints;
        for (Ty c : constraints)
          if (in_type(c, flags)) return true;
        return false;
      }
      case types::TyTag::Unit:
        return own_tables(std::get<types::ty_data::Unit>(data).unit, flags);
      case types::TyTag::Members: {
        if (const types::SymTable* t = types::ty::member_table(db_, type))
          if (probe(*t, Ty(), flags)) return true;
        UnitRef ref = units_.namespace_unit(type);
        const sc::Unit* current = bottom_unit();
        if (!ref || !current) return false;
        // Another unit gives only its own table, while the current unit also gives its
        // interface's.
        if (ref != units_.unit_ref(current->unit)) {
          types::Unit u = units_.unit(ref);
          return u && probe(units_.unit_table(u), units_.unit_ty(u), flags);
        }
        return own_tables(current->unit, flags);
      }
      default:
        return false;
    }
  }

  SearchContext& cx_;
  types::Db& db_;
  UnitServices& units_;
  const Collector* collect_;
  // Held for the whole walk because each constraint goes through in_type, which starts fresh sets
  // of its own and could not notice the repetition.
  Seen gen_params_;  // generic parameters whose constraints this walk searched
};

// Helper maps whose external part is being built on this thread.
thread_local std::vector<const types::HelperMap*> building_helpers;

// Later entries overwrite earlier ones, so the order of the calls sets precedence: units used by
// the interface, units used by the unit, the interface, then the unit itself. If a used unit and
// this unit both extend type 12, this unit's helper stays.
types::HelperIdMap build_external_helpers(types::Db& db, UnitServices& units, types::Unit unit) {
  types::HelperIdMap map;
  auto add_unit = [&](types::Unit u) {
    if (!u) return;
    for (Ty h : units.unit_helpers(u)) {
      types::ObjectDef d = types::ty::object_def(db, h);
      if (Ty target = d ? types::object_def::helper_target(db, d) : Ty()) map[target.value] = h.value;
    }
  };
  auto add_used = [&](types::Unit u) {
    const std::vector<UnitRef> refs = units.used_units(u);
    for (UnitRef r : refs) add_unit(units.unit(r));
  };
  types::Unit intf = units.unit_intf(unit);
  if (intf) add_used(intf);
  add_used(unit);
  add_unit(intf);
  add_unit(unit);
  return map;
}

}  // namespace

types::Ty find_helper(types::Db& db, UnitServices& units, types::HelperMap& helpers, types::Ty type,
                      bool use_external) {
  if (auto it = helpers.map.find(type.value); it != helpers.map.end()) return Ty(it->second);
  if (!use_external) return Ty();
  // Built once, on the first lookup the map cannot answer; an empty result also counts as built.
  if (!helpers.external_helpers) {
    // Building resolves types and units, and a lookup that came back here for the same map would
    // recurse. Other maps may be built in a nested way, hence a list.
    if (std::find(building_helpers.begin(), building_helpers.end(), &helpers) != building_helpers.end())
      support::panic("Helper map is being built");
    building_helpers.push_back(&helpers);
    // Removes the entry on every exit, exceptions included, so a failed build can be tried again.
    struct Pop {
      ~Pop() { building_helpers.pop_back(); }
    } pop;
    types::HelperIdMap built = build_external_helpers(db, units, helpers.unit);
    helpers.external_helpers = std::move(built);
  }
  auto it = helpers.external_helpers->find(type.value);
  if (it == helpers.external_helpers->end()) return Ty();
  // A hit is copied so that the next call ends at the first lookup; a miss is not recorded.
  helpers.map.emplace(type.value, it->second);
  return Ty(it->second);
}

bool lookup_in_scope_chain(SearchContext& cx, types::Ty qualifier, uint16_t flags) {
  return Walker(cx, nullptr).chain(qualifier, flags);
}
bool lookup_in_type(SearchContext& cx, types::Ty type, uint16_t flags) {
  return Walker(cx, nullptr).in_type(type, flags);
}
bool lookup_in_object_scope(SearchContext& cx, types::Ty type, uint16_t flags) {
  return Walker(cx, nullptr).in_object_scope(type, flags);
}
// No match is ever made while collecting, so the result is always false and cx.result stays
// untouched.
void visit_scope_chain(SearchContext& cx, types::Ty qualifier, uint16_t flags, const Collector& collect) {
  Walker(cx, &collect).chain(qualifier, flags);
}

}  // namespace korvex::sema
