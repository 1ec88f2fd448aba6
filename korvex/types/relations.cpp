/*
 * Decides how two types relate, from identity through assignment compatibility to descent, and
 * builds on that to match routine signatures, find the class member behind an interface member and
 * list the interfaces of a class. ty_compatibility branches on the shape of the target type, and a
 * case that reaches no verdict falls through to one shared fallback. Type identity and its hash
 * read the same node description, so a change to that description reaches both. The walks up an
 * ancestor chain keep a visited set, which ends them when the chain loops. Nothing is stored here
 * between calls; the shared state is the database.
 */
#include "korvex/types/relations.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"

namespace korvex::types {

namespace {

using TC = TypeCompat;

// Element, target and class types are compared after generic instances are
// resolved; one that does not resolve is compared as it is.
Ty resolved(Db& db, Ty t) {
  if (!t) return t;
  Ty r = ty::resolve_generic_instance_deep(db, t);
  return r ? r : t;
}

const ty_data::Ordinal* ordinal(Db& db, Ty t) { return ty::get_if<ty_data::Ordinal>(db, t); }

bool is_interface_object(Db& db, Ty t) {
  ObjectDef d = ty::object_def(db, t);
  return d && is_interface(object_def::kind(db, d));
}

bool is_dynamic_array(Db& db, Ty t) {
  auto* a = ty::get_if<ty_data::Array>(db, t);
  return a && !a->index;
}

// Same ordinal kind, and for enumerations the same enumeration.
bool same_ordinal_kind(const ty_data::Ordinal& a, const ty_data::Ordinal& b) {
  if (a.kind != b.kind) return false;
  return a.kind != OrdinalKind::Enumeration || a.enumeration == b.enumeration;
}

// Gives the verdict when the target's own rules gave none. The order counts: a Variant source is
// tried before the untyped and error tests, and an untyped side before an erroneous one, so
// untyped against error is Incompatible, not ErrorType.
TC fallback(Db& db, Ty t, Ty s) {
  const TyTag tt = ty::tag(db, t);
  const TyTag st = ty::tag(db, s);
  if (st == TyTag::Variant) {
    if (tt == TyTag::Ordinal || tt == TyTag::Real || tt == TyTag::String || is_dynamic_array(db, t) ||
        is_interface_object(db, t))
      return TC::VariantConversion;
  }
  if (tt == TyTag::Variant && is_interface_object(db, s)) return TC::VariantConversion;
  if (tt == TyTag::Untyped || st == TyTag::Untyped) return TC::Incompatible;
  if (tt == TyTag::Error || st == TyTag::Error) return TC::ErrorType;
  return TC::Incompatible;
}

// Works in three steps: sources a character pointer takes, then pointer against pointer, then what
// an untyped pointer takes. Each step sees only the sources the earlier ones left undecided.
TC pointer_compat(Db& db, Ty t, const ty_data::Pointer& tp, Ty s) {
  const Ty target = resolved(db, tp.target);
  const bool char_target = ty::is_char_like(db, target);
  const TyData& sd = ty::data(db, s);
  if (auto* arr = std::get_if<ty_data::Array>(&sd)) {
    if (char_target && arr->index) {
      auto* idx = ordinal(db, resolved(db, arr->index));
      // The array must start at 0. A character array indexed 0..9 gives Conversion; one indexed
      // 1..10 matches no later step either and ends in fallback as Incompatible.
      if (idx && idx->kind == OrdinalKind::Integer && idx->low == 0 && ty::is_char_like(db, resolved(db, arr->element)))
        return TC::Conversion;
    }
  }
  if (std::holds_alternative<ty_data::String>(sd) && char_target) return TC::Conversion;
  if (auto* sp = std::get_if<ty_data::Pointer>(&sd)) {
    const Ty starget = resolved(db, sp->target);
    // One untyped side is enough. Otherwise same_type compares the targets by structure, so
    // pointers to two separate records of the same array type still match.
    if (ty::is_untyped(db, target) || ty::is_untyped(db, starget) || ty::same_type(db, target, starget))
      return TC::Compatible;
  }
  if (ty::is_untyped(db, target)) {
    switch (tag_of(sd)) {
      // A missing index marks a dynamic array, which converts; an array with an index is refused.
      case TyTag::Array: return std::get<ty_data::Array>(sd).index ? TC::Incompatible : TC::Conversion;
      case TyTag::String:
        return std::get<ty_data::String>(sd).kind == StringKind::ShortString ? TC::Incompatible : TC::Conversion;
      case TyTag::Object: {
        ObjectKind k = object_def::kind(db, std::get<ty_data::Object>(sd).def);
        return (k == ObjectKind::Class || is_interface(k)) ? TC::Conversion : TC::Incompatible;
      }
      case TyTag::ClassRef: return TC::Conversion;
      // An erroneous value needs no second diagnostic here either.
      case TyTag::Error: return TC::ErrorType;
      // Pointer sources were already accepted above, so they do not get here; an ordinal does, and
      // is refused.
      default: return TC::Incompatible;
    }
  }
  return fallback(db, t, s);
}

}  // namespace

// The answer depends on the direction: an integer source fits a real target as IntegerToReal,
// while a real source for an integer target is Incompatible. Inside the switch a return is final
// and a break hands over to fallback, which still has to look for Variant and erroneous sources.
TypeCompat ty_compatibility(Db& db, Ty t, Ty s) {
  // Identity is tested before null, so two null types are Same and only a single null is
  // Incompatible.
  if (t == s) return TC::Same;
  if (!t || !s) return TC::Incompatible;
  const TyData& td = ty::data(db, t);
  const TyData& sd = ty::data(db, s);
  switch (tag_of(td)) {
    case TyTag::Ordinal: {
      auto* so = std::get_if<ty_data::Ordinal>(&sd);
      if (!so) break;
      // Bounds play no part: integer ranges 1..10 and 0..255 are Compatible, as both have kind
      // Integer.
      return same_ordinal_kind(std::get<ty_data::Ordinal>(td), *so) ? TC::Compatible : TC::Incompatible;
    }
    case TyTag::Real: {
      // Only kind Integer widens. A character source passes both tests here and becomes
      // Incompatible in fallback.
      if (auto* so = std::get_if<ty_data::Ordinal>(&sd); so && so->kind == OrdinalKind::Integer)
        return TC::IntegerToReal;
      if (std::holds_alternative<ty_data::Real>(sd)) return TC::Compatible;
      break;
    }
    case TyTag::Set: {
      auto* ss = std::get_if<ty_data::Set>(&sd);
      if (!ss) break;
      Ty te = resolved(db, std::get<ty_data::Set>(td).element);
      Ty se = resolved(db, ss->element);
      // Equal ids settle it without looking at the elements, so the ordinal test below matters
      // only for two different element types, such as two ranges of one kind.
      if (te == se) return TC::Compatible;
      auto* to = ordinal(db, te);
      auto* so = ordinal(db, se);
      return (to && so && same_ordinal_kind(*to, *so)) ? TC::Compatible : TC::Incompatible;
    }
    case TyTag::Array: {
      auto* sa = std::get_if<ty_data::Array>(&sd);
      // Only an open-array target takes a different array type. The source's index is not looked
      // at, so fixed and dynamic arrays both pass if the resolved elements have the same id.
      if (sa && ty::is_open_array(db, t) &&
          resolved(db, sa->element) == resolved(db, std::get<ty_data::Array>(td).element))
        return TC::Compatible;
      break;
    }
    case TyTag::String: {
      if (auto* so = std::get_if<ty_data::Ordinal>(&sd);
          so && (so->kind == OrdinalKind::Char || so->kind == OrdinalKind::WideChar))
        return TC::Conversion;
      if (std::holds_alternative<ty_data::String>(sd)) return TC::Compatible;
      if (auto* sp = std::get_if<ty_data::Pointer>(&sd)) {
        // A short string target does not take a character pointer; that pair goes on to fallback.
        if (std::get<ty_data::String>(td).kind != StringKind::ShortString && ty::is_char_like(db, resolved(db, sp->target)))
          return TC::Compatible;
      }
      break;
    }
    case TyTag::Object: {
      // The arguments are the source first: the value's type must descend from the target, not the
      // other way round.
      if (std::holds_alternative<ty_data::Object>(sd) && ty::inherits_from(db, s, t)) return TC::Compatible;
      if (auto* sp = std::get_if<ty_data::Procedure>(&sd)) {
        const auto& to = std::get<ty_data::Object>(td);
        if (object_def::is_method_reference(db, to.def)) {
          // A method reference is matched through the signature of its invoke routine, each side
          // with its own type arguments. A reference without one is Incompatible, and fallback is
          // not asked.
          ProcDef inv = object_def::invoke_signature(db, to.def);
          return (inv && proc_def::signature_matches(db, inv, to.type_args, sp->def, sp->type_args))
                     ? TC::Compatible
                     : TC::Incompatible;
        }
      }
      break;
    }
    case TyTag::ClassRef: {
      Ty cls = resolved(db, std::get<ty_data::ClassRef>(td).class_ty);
      // A class type itself can be the source as well as a class reference; in both cases the
      // class must be the target's class or descend from it.
      if (std::holds_alternative<ty_data::Object>(sd) && ty::inherits_from(db, s, cls)) return TC::Compatible;
      if (auto* sc = std::get_if<ty_data::ClassRef>(&sd)) {
        if (ty::inherits_from(db, resolved(db, sc->class_ty), cls)) return TC::Compatible;
      }
      break;
    }
    case TyTag::Pointer: return pointer_compat(db, t, std::get<ty_data::Pointer>(td), s);
    case TyTag::Procedure: {
      if (auto* sp = std::get_if<ty_data::Procedure>(&sd)) {
        const auto& tp = std::get<ty_data::Procedure>(td);
        if (proc_def::signature_matches(db, tp.def, tp.type_args, sp->def, sp->type_args)) return TC::Compatible;
      }
      break;
    }
    case TyTag::Variant: {
      switch (tag_of(sd)) {
        case TyTag::Ordinal:
        case TyTag::Real:
        case TyTag::String:
        case TyTag::Variant: return TC::VariantConversion;
        case TyTag::Array:
          // A fixed array leaves the switch here and is refused by fallback, as its Variant rules
          // cover only a Variant source or an interface source.
          if (!std::get<ty_data::Array>(sd).index) return TC::VariantConversion;
          break;
        case TyTag::Object:
          if (is_interface_object(db, s)) return TC::VariantConversion;
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return fallback(db, t, s);
}

namespace ty {

bool is_open_array(Db& db, Ty t) {
  auto* a = get_if<ty_data::Array>(db, t);
  if (!a || !a->index) return false;
  // Both representations the analyser builds open arrays over.
  return a->index == db.open_index_type(OrdRepr::I32) || a->index == db.open_index_type(OrdRepr::I64);
}

namespace {

// What type identity reads of one type, the one statement of the rule that
// same_type and same_type_hash both follow. Arrays are told apart by their
// index type and compared through their element, type parameters by their
// index, named generic instances by their name and compared through their
// arguments; every other type is itself only (its id).
struct IdentityNode {
  enum Form : uint8_t { None, Id, Array, GenParam, GenInst };
  Form form = None;
  // What it holds depends on form: an index type's id, a parameter's index, a name's id or the
  // type's own id. The same number can occur under two forms, so it means something only together
  // with form.
  uint64_t key = 0;
  // The types below that must be the same in turn, in order: an array's
  // element; an instance's type arguments, then its extra ones.
  Ty element;
  // Both spans borrow lists that live elsewhere; the node owns nothing and must not outlive them.
  std::span<const Ty> args;
  std::span<const Ty> extra;

  // Equal list lengths are part of the test because same_type then walks both nodes' lists with
  // one counter.
  bool same_here(const IdentityNode& o) const {
    return form == o.form && key == o.key && args.size() == o.args.size() && extra.size() == o.extra.size();
  }
};

IdentityNode identity_node(Db& db, Ty t) {
  IdentityNode n;
  // A null type keeps form None, so it equals only another null type, and an array without an
  // element can be compared like the rest.
  if (!t) return n;
  const TyData& d = data(db, t);
  if (const auto* a = std::get_if<ty_data::Array>(&d)) {
    n.form = IdentityNode::Array;
    // A dynamic array has no index and is keyed by the null id, which keeps it apart from arrays
    // that have one.
    n.key = a->index.value;
    n.element = a->element;
  } else if (const auto* p = std::get_if<ty_data::GenParam>(&d)) {
    n.form = IdentityNode::GenParam;
    n.key = p->index;
  } else if (const auto* g = std::get_if<ty_data::GenInst>(&d)) {
    n.form = IdentityNode::GenInst;
    n.key = g->name.value;
    n.args = type_args::items(db, g->type_args);
    // A missing extra list and an empty one both leave the span empty and so count as the same.
    if (g->extra) n.extra = *g->extra;
  } else {
    n.form = IdentityNode::Id;
    n.key = t.value;
  }
  return n;
}

}  // namespace

// Compares two types by structure with a stack of pairs still to check. Take two instances of one
// generic with arguments (7, 9) and (7, 12), where 9 and 12 are arrays with the same index and
// element 3: the top nodes agree, (9, 12) is popped and adds (3, 3), and that pair and (7, 7) are
// skipped as equal ids, so the result is true.
bool same_type(Db& db, Ty x, Ty y) {
  if (x == y) return true;
  // Most calls are settled by the two top nodes: nothing is allocated then.
  const IdentityNode nx = identity_node(db, x);
  const IdentityNode ny = identity_node(db, y);
  if (!nx.same_here(ny)) return false;
  if (nx.form != IdentityNode::Array && nx.form != IdentityNode::GenInst) return true;
  // Iterative: generic instances nest as deep as the source writes them.
  std::vector<std::pair<Ty, Ty>> todo;
  auto push_below = [&todo](const IdentityNode& na, const IdentityNode& nb) {
    if (na.form == IdentityNode::Array) todo.emplace_back(na.element, nb.element);
    for (size_t i = 0; i < na.args.size(); ++i) todo.emplace_back(na.args[i], nb.args[i]);
    for (size_t i = 0; i < na.extra.size(); ++i) todo.emplace_back(na.extra[i], nb.extra[i]);
  };
  push_below(nx, ny);
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    if (a == b) continue;
    const IdentityNode na = identity_node(db, a);
    const IdentityNode nb = identity_node(db, b);
    if (!na.same_here(nb)) return false;
    push_below(na, nb);
  }
  return true;
}

// Equal hashes do not prove equal types, since nodes past the limit are not read; same_type has to
// confirm a match. For an instance with 70 plain arguments, the top node and the first 63
// arguments are hashed.
uint64_t same_type_hash(Db& db, Ty t) {
  // The first nodes of the walk in a fixed order: types same_type calls the
  // same have the same nodes there, whatever records lie further down, and
  // a type however wide or deep costs a bounded walk.
  constexpr int kNodes = 64;
  auto mix = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x9e3779b97f4a7c15ull; };
  uint64_t h = 0x51ed27;
  const IdentityNode top = identity_node(db, t);
  if (top.form != IdentityNode::Array && top.form != IdentityNode::GenInst)
    return mix(mix(mix(mix(h, top.form), top.key), 0), 0);  // a leaf: as the walk below hashes it
  std::vector<Ty> todo{t};
  for (int seen = 0; !todo.empty() && seen < kNodes; ++seen) {
    const Ty cur = todo.back();
    todo.pop_back();
    const IdentityNode n = identity_node(db, cur);
    h = mix(mix(mix(mix(h, n.form), n.key), n.args.size()), n.extra.size());
    if (n.form == IdentityNode::Array) todo.push_back(n.element);
    // Pushed backwards, and extra before args, so that they are popped in source order with the
    // arguments first. The mix depends on order, so the walk must take it the same way each time.
    for (auto it = n.extra.rbegin(); it != n.extra.rend(); ++it) todo.push_back(*it);
    for (auto it = n.args.rbegin(); it != n.args.rend(); ++it) todo.push_back(*it);
  }
  return h;
}

// Climbs from x through its ancestors until one matches y. Equal ids answer true for types of any
// shape; beyond that y must be an object type.
bool inherits_from(Db& db, Ty x, Ty y) {
  if (x == y) return true;
  if (!x || !y) return false;
  auto* yo = get_if<ty_data::Object>(db, y);
  if (!yo) return false;
  const ObjectDef ydef = yo->def;
  const TypeArgs yargs = yo->type_args;
  const bool y_interface = is_interface(object_def::kind(db, ydef));
  Visited seen;
  for (Ty cur = x; cur;) {
    auto* co = get_if<ty_data::Object>(db, cur);
    if (!co || !seen.insert(cur.value)) return false;
    // Compares definition and type arguments, not ids, so another record of the same instance is
    // also recognised.
    if (co->def == ydef && co->type_args == yargs) return true;
    const ObjectDefData& cd = object_def::data(db, co->def);
    if (y_interface) {
      // Reads only the interfaces each type on the chain lists itself; what a listed interface in
      // turn descends from is not searched.
      for (Ty i : cd.interfaces)
        if (resolved(db, i) == y) return true;
    }
    cur = cd.ancestor ? resolve_generic_instance(db, cd.ancestor) : Ty();
  }
  return false;
}

}  // namespace ty

namespace proc_def {

namespace {
Ty instantiated(Db& db, Ty t, TypeArgs args) {
  if (!t) return t;
  Ty r = ty::resolve_generic_instance(db, t);
  return args ? instantiate_generic(db, r, args) : r;
}

// Pair by pair: both parameters untyped, or both typed and `same(t1, t2)`.
template <class Same>
bool params_pairwise(Db& db, const std::vector<Sym>& p1, const std::vector<Sym>& p2, Same&& same) {
  if (p1.size() != p2.size()) return false;
  for (size_t i = 0; i < p1.size(); ++i) {
    Ty t1 = sym::ty(db, p1[i]);
    Ty t2 = sym::ty(db, p2[i]);
    // A null type marks an untyped parameter, so the callback gets two real types and needs no
    // null test.
    if (!t1 || !t2) {
      if (t1 || t2) return false;
      continue;
    }
    if (!same(t1, t2)) return false;
  }
  return true;
}
}  // namespace

// Stricter than params_match: the calling convention and the result must agree too, and types are
// compared by id after each side's type arguments are filled in. Directives are not compared.
bool signature_matches(Db& db, ProcDef p1, TypeArgs a1, ProcDef p2, TypeArgs a2) {
  if (!p1 || !p2) return false;
  // Copies: instantiation below may create records.
  const ProcDefData d1 = data(db, p1);
  const ProcDefData d2 = data(db, p2);
  if (d1.kind != d2.kind || d1.convention != d2.convention || d1.params.size() != d2.params.size()) return false;
  if (instantiated(db, d1.result, a1) != instantiated(db, d2.result, a2)) return false;
  return params_pairwise(db, d1.params, d2.params,
                         [&](Ty t1, Ty t2) { return instantiated(db, t1, a1) == instantiated(db, t2, a2); });
}

// Leaves out the result type and the calling convention, so two routines that differ only there
// still match.
bool params_match(Db& db, ProcDef p1, ProcDef p2) {
  if (!p1 || !p2) return false;
  const ProcDefData& d1 = data(db, p1);
  const ProcDefData& d2 = data(db, p2);
  if (d1.kind != d2.kind) return false;
  return params_pairwise(db, d1.params, d2.params, [&](Ty t1, Ty t2) { return ty::same_type(db, t1, t2); });
}

// May use only what params_match compares. Mixing in the result or the convention would give
// matching routines different hashes.
uint64_t params_hash(Db& db, ProcDef p) {
  if (!p) return 0;
  const ProcDefData& pd = data(db, p);
  // Kind sits above the low 32 bits and the count below, so kind 1 with 3 parameters starts from
  // 0x100000003.
  uint64_t h = (static_cast<uint64_t>(pd.kind) << 32) ^ pd.params.size();
  for (Sym param : pd.params) {
    const Ty t = sym::ty(db, param);
    // An untyped parameter matches only an untyped one.
    h = (h ^ (t ? ty::same_type_hash(db, t) : 0)) * 0xff51afd7ed558ccdull;
  }
  return h;
}

}  // namespace proc_def

Sym find_overload_with_signature(Db& db, ProcDef target, Sym start) {
  if (!start) return Sym();
  const SymKind& k = sym::kind(db, start);
  if (!kind_is_method(k) && !kind_is_property(k)) return Sym();
  // Without a target or an overload flag there is nothing to choose between, and start is returned
  // with its parameters unchecked.
  if (!target || !sym::has_overload_flag(db, start)) return start;
  for (Sym s : OverloadChain(with_db(db, start))) {
    if (!kind_is_method(sym::kind(db, s))) continue;
    Ty t = sym::ty(db, s);
    ProcDef p = t ? ty::proc_def(db, t) : ProcDef();
    if (p && proc_def::params_match(db, p, target)) return s;
  }
  // A caller that needs an exact match must compare the parameters itself, as this result looks
  // like a found overload.
  return start;
}

// Looks up name and type parameter count in each class, nearest first. For a member that is not a
// method the signature stays null, and the first method or property found is taken.
Sym find_corresponding_member(Db& db, ObjectDef cls, Sym m) {
  if (!cls || !m) return Sym();
  const wisp::WispText name = sym::name_text(db, m);
  const uint8_t arity = sym::type_param_count(db, m);
  ProcDef sig;
  if (kind_is_method(sym::kind(db, m))) {
    Ty t = sym::ty(db, m);
    sig = t ? ty::proc_def(db, t) : ProcDef();
  }
  Visited seen;
  for (ObjectDef cur = cls; cur && seen.insert(cur.value); cur = object_def::ancestor_object_def(db, cur)) {
    Sym hit = object_def::members(db, cur).lookup(name.view(), arity);
    if (!hit) continue;
    // The result is null only when the hit is neither a method nor a property, and then the search
    // goes on upwards. A method whose parameters differ is still returned, so it hides a better
    // match in an ancestor.
    if (Sym r = find_overload_with_signature(db, sig, hit)) return r;
  }
  return Sym();
}

bool implements_by_delegation(Db& db, ObjectDef cls, Ty interface_ty) {
  if (!cls || !interface_ty) return false;
  const Ty wanted = resolved(db, interface_ty);
  Visited seen;
  for (ObjectDef cur = cls; cur && seen.insert(cur.value); cur = object_def::ancestor_object_def(db, cur)) {
    // Copied: resolving generic instances may create records.
    const std::vector<Ty> delegated = object_def::data(db, cur).delegated_interfaces;
    // The plain id test comes first as the cheapest; the resolved ids catch an instance on one
    // side and its resolved type on the other.
    for (Ty d : delegated)
      if (d == interface_ty || ty::same_type(db, d, interface_ty) || resolved(db, d) == wanted) return true;
  }
  return false;
}

// Builds a graph with a node for each interface met and an edge from each listed interface to the
// ancestors found above it, then sorts it and reverses the result.
std::vector<Ty> collect_type_ancestors(Db& db, Ty t) {
  ObjectDef cls = ty::object_def(db, t);
  if (!cls || object_def::kind(db, cls) != ObjectKind::Class) return {};

  std::vector<Ty> nodes;
  std::unordered_map<uint32_t, size_t> node_of;
  std::vector<std::vector<size_t>> out_edges;
  auto node = [&](Ty n) {
    // The index handed out is the size before the push, so nodes and out_edges must grow together
    // to stay in step.
    auto [it, added] = node_of.emplace(n.value, nodes.size());
    if (added) {
      nodes.push_back(n);
      out_edges.emplace_back();
    }
    return it->second;
  };

  Visited seen_classes;
  for (ObjectDef cur = cls; cur && seen_classes.insert(cur.value);
       cur = object_def::ancestor_object_def(db, cur)) {
    // Copy: resolving below may create records.
    const std::vector<Ty> listed = object_def::data(db, cur).interfaces;
    for (Ty listed_i : listed) {
      const Ty i = ty::resolve_generic_instance(db, listed_i);
      const size_t from = node(i);
      // A listed type without an object definition keeps its node and simply gets no edges.
      ObjectDef idef = ty::object_def(db, i);
      Visited seen_intf;
      if (idef) seen_intf.insert(idef.value);
      for (ObjectDef d = idef; d;) {
        Ty a = object_def::ancestor(db, d);
        if (!a) break;
        a = ty::resolve_generic_instance(db, a);
        ObjectDef ad = ty::object_def(db, a);
        if (!ad) break;
        const size_t to = node(a);
        out_edges[from].push_back(to);
        // An interface that descends from itself is a cycle: the edge above
        // is enough for the sort to refuse the graph.
        if (!seen_intf.insert(ad.value)) break;
        d = ad;
      }
    }
  }

  // Kahn's sort in node order; every edge's source before its target.
  std::vector<size_t> indegree(nodes.size(), 0);
  // An interface listed by both a class and its ancestor adds the same edges twice. They are
  // counted twice here and taken off twice below, so the sort still works.
  for (const auto& edges : out_edges)
    for (size_t to : edges) ++indegree[to];
  std::vector<size_t> ready;
  // Filled from the highest index down, because the lowest is then at the back and is taken first.
  for (size_t i = nodes.size(); i-- > 0;)
    if (indegree[i] == 0) ready.push_back(i);
  std::vector<Ty> order;
  order.reserve(nodes.size());
  while (!ready.empty()) {
    size_t n = ready.back();
    ready.pop_back();
    order.push_back(nodes[n]);
    for (size_t to : out_edges[n])
      if (--indegree[to] == 0) ready.push_back(to);
  }
  // Nodes on a cycle never reach indegree 0 and are missing from order; the partial list is
  // dropped.
  if (order.size() != nodes.size()) return {};
  // With one edge from node 0 to node 1 the sort gives 0, 1 and the reversal 1, 0, which puts the
  // ancestor before the interface that was listed.
  std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace korvex::types
