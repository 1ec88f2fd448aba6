#include "korvex/sema/overloads.h"

#include <algorithm>

#include "korvex/display/sym_display.h"
#include "korvex/sema/type_construction.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/type_param_binding.h"
#include "korvex/types/visited.h"
#include "support/log/log.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
using types::TypeCompat;

namespace {

constexpr std::string_view kExprLogTarget = "korvex_sema::expr";
constexpr uint8_t kWorstRank = 7;

types::TypeArgs combined_args(types::Db& db, Ty context_ty, types::TypeArgs explicit_args) {
  return type_args_of(db, context_ty, explicit_args).args;
}

// The result type of a routine type's signature, resolved and instantiated
// with `args`; 0 for a procedure or a type without a signature.
Ty signature_result(types::Db& db, Ty routine_ty, types::TypeArgs args) {
  types::ty::Callable c = types::ty::callable_proc_def(db, types::ty::resolve_generic_instance(db, routine_ty));
  if (!c.def) return Ty();
  Ty r = types::ty::resolve_generic_instance(db, types::proc_def::result_ty(db, c.def));
  return r ? types::instantiate_generic(db, r, args) : Ty();
}

// Marked overload, or an override of a declaration that is: an override
// needs no directive of its own, and its ancestor's other overloads stay
// candidates beside it.
bool in_overload_set(types::Db& db, Sym s) {
  if (types::sym::has_overload_flag(db, s)) return true;
  types::Visited seen;
  seen.insert(s.value);
  for (Sym cur = types::sym::overridden_member(db, s); cur && seen.insert(cur.value);
       cur = types::sym::overridden_member(db, cur))
    if (types::sym::has_overload_flag(db, cur)) return true;
  return false;
}

void log_no_overload(types::Db& db, Sym head) {
  // The name is costly to build; most runs have this target off.
  if (!support::log::enabled(kExprLogTarget, support::log::Level::Debug)) return;
  support::log::debug(kExprLogTarget, "No overload found for {}", display::SymDisplay::full_name(db, head).str());
}

}  // namespace

uint8_t compat_rank(TypeCompat c) {
  switch (static_cast<uint8_t>(c)) {
    case 7: return 0;
    case 2: return 1;
    case 0: return 2;
    case 1: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    default: return kWorstRank;
  }
}

TypeCompat routine_arg_compat(types::Db& db, Sym routine, types::ProcDef param_sig, types::TypeArgs param_args) {
  for (Sym s : types::OverloadChain(types::with_db(db, routine))) {
    Ty t = types::ty::resolve_generic_instance(db, types::sym::ty(db, s));
    types::ty::Callable c = types::ty::callable_proc_def(db, t);
    if (c.def && types::proc_def::signature_matches(db, c.def, c.type_args, param_sig, param_args))
      return TypeCompat::Compatible;
  }
  return TypeCompat::Incompatible;
}

namespace {

// Ranks inside one match: twice the compatibility rank, so that an argument
// of the wrong kind (an instance for a class reference, a class for an
// instance) ranks after every conversion and before incompatible.
constexpr uint8_t kWorstArgRank = kWorstRank * 2;
constexpr uint8_t kKindMismatchRank = kWorstArgRank - 1;

bool is_class_object(types::Db& db, Ty t) {
  const types::ObjectDef d = t ? types::ty::object_def(db, t) : types::ObjectDef();
  return d && types::object_def::kind(db, d) == types::ObjectKind::Class;
}

// An instance where a class reference is expected, or a class named where
// an instance is expected: the compiler refuses both, while the
// compatibility of the types alone cannot tell a class from its instance.
bool kind_mismatch(types::Db& db, Ty param, Ty arg_ty, const ExprInfo& a) {
  if (!arg_ty || !is_class_object(db, types::ty::resolve_generic_instance(db, arg_ty))) return false;
  const Ty p = types::ty::resolve_generic_instance(db, param);
  if (types::ty::get_if<types::ty_data::ClassRef>(db, p)) return !a.type_name;
  return a.type_name && is_class_object(db, p);
}

// A generic instance as the type it stands for; one that does not resolve
// as it is.
Ty deep_resolved(types::Db& db, Ty t) {
  if (!t) return t;
  const Ty r = types::ty::resolve_generic_instance_deep(db, t);
  return r ? r : t;
}

// Two types that are one once generic instances are resolved: instances of
// one generic type made in different places, their arguments compared the
// same way.
bool same_resolved(types::Db& db, Ty a, Ty b, int depth = 0) {
  if (depth > types::kMaxShapeDepth) return false;
  a = deep_resolved(db, a);
  b = deep_resolved(db, b);
  if (a == b) return true;
  if (!a || !b) return false;
  if (types::ty::same_type(db, a, b)) return true;
  const types::TyData& ad = types::ty::data(db, a);
  const types::TyData& bd = types::ty::data(db, b);
  auto same_args = [&](types::TypeArgs x, types::TypeArgs y) {
    const std::span<const Ty> xi = types::type_args::items(db, x);
    const std::span<const Ty> yi = types::type_args::items(db, y);
    if (xi.size() != yi.size()) return false;
    for (size_t i = 0; i < xi.size(); ++i)
      if (!same_resolved(db, xi[i], yi[i], depth + 1)) return false;
    return true;
  };
  if (const auto* ao = std::get_if<types::ty_data::Object>(&ad)) {
    const auto* bo = std::get_if<types::ty_data::Object>(&bd);
    return bo && ao->def == bo->def && same_args(ao->type_args, bo->type_args);
  }
  if (const auto* ap = std::get_if<types::ty_data::Procedure>(&ad)) {
    const auto* bp = std::get_if<types::ty_data::Procedure>(&bd);
    return bp && ap->def == bp->def && same_args(ap->type_args, bp->type_args);
  }
  if (const auto* aa = std::get_if<types::ty_data::Array>(&ad)) {
    const auto* ba = std::get_if<types::ty_data::Array>(&bd);
    return ba && aa->index == ba->index && same_resolved(db, aa->element, ba->element, depth + 1);
  }
  return false;
}

// Whether a parameter type still holds type parameters of its own: those of
// a generic routine called without type arguments.
bool holds_type_param(types::Db& db, Ty t, int depth = 0) {
  if (!t || depth > types::kMaxShapeDepth) return false;
  const types::TyData& d = types::ty::data(db, t);
  if (std::holds_alternative<types::ty_data::GenParam>(d)) return true;
  if (const auto* a = std::get_if<types::ty_data::Array>(&d)) return holds_type_param(db, a->element, depth + 1);
  if (const auto* p = std::get_if<types::ty_data::Pointer>(&d)) return holds_type_param(db, p->target, depth + 1);
  if (const auto* c = std::get_if<types::ty_data::ClassRef>(&d)) return holds_type_param(db, c->class_ty, depth + 1);
  if (const auto* e = std::get_if<types::ty_data::Set>(&d)) return holds_type_param(db, e->element, depth + 1);
  const types::TypeArgs args = types::ty::type_args(db, t);
  for (Ty x : types::type_args::items(db, args))
    if (holds_type_param(db, x, depth + 1)) return true;
  return false;
}

// An argument against a parameter type that holds type parameters: each
// type parameter stands for the type the argument has at its place, the
// same one wherever it occurs (the compiler infers the type arguments of a
// generic routine from the arguments so). Generic instances are compared
// resolved; a parameter's generic class or interface pairs with the
// argument's class, its ancestors or the interfaces they list; other types
// match as the compatibility rules say.
class ArgumentBinding final : public types::TypeParamBinding {
 public:
  using TypeParamBinding::TypeParamBinding;

 protected:
  Ty read_as(Ty t) override { return deep_resolved(db_, t); }

  bool settled(Ty param, Ty arg, int depth) override {
    if (same_resolved(db_, param, arg, depth)) return true;
    // A routine for a method reference: its signature is not inferred from.
    const auto* po = types::ty::get_if<types::ty_data::Object>(db_, param);
    return po && types::object_def::is_method_reference(db_, po->def) &&
           types::ty::get_if<types::ty_data::Procedure>(db_, arg);
  }

  bool agrees(Ty bound, Ty arg) override {
    return types::ty::same_type(db_, bound, arg) ||
           compat_rank(types::ty_compatibility(db_, bound, arg)) < kWorstRank;
  }

  // The argument's class, its ancestors and the interfaces they list: the
  // first instance of the parameter's generic type.
  Ty counterpart(Ty param, Ty arg) override {
    const auto* po = types::ty::get_if<types::ty_data::Object>(db_, param);
    if (!po) return Ty();
    const types::ObjectDef def = po->def;
    types::Visited seen;
    for (Ty cur = arg; cur;) {
      const auto* co = types::ty::get_if<types::ty_data::Object>(db_, cur);
      if (!co || !seen.insert(cur.value)) return Ty();
      if (co->def == def) return cur;
      // Copied: resolving the interfaces may create records.
      const types::ObjectDef cur_def = co->def;
      const std::vector<Ty> interfaces = types::object_def::data(db_, cur_def).interfaces;
      for (Ty i : interfaces) {
        const Ty r = deep_resolved(db_, i);
        const auto* io = types::ty::get_if<types::ty_data::Object>(db_, r);
        if (io && io->def == def) return r;
      }
      const Ty ancestor = types::object_def::ancestor(db_, cur_def);
      cur = ancestor ? deep_resolved(db_, ancestor) : Ty();
    }
    return Ty();
  }

  bool unfollowed(Ty param, Ty arg) override {
    const types::TyData& p = types::ty::data(db_, param);
    if (std::holds_alternative<types::ty_data::Array>(p) || std::holds_alternative<types::ty_data::Pointer>(p) ||
        std::holds_alternative<types::ty_data::ClassRef>(p) || std::holds_alternative<types::ty_data::Set>(p) ||
        std::holds_alternative<types::ty_data::Object>(p))
      return false;
    if (std::holds_alternative<types::ty_data::Procedure>(p))
      return types::ty::get_if<types::ty_data::Procedure>(db_, arg) != nullptr;
    return compat_rank(types::ty_compatibility(db_, param, arg)) < kWorstRank;
  }
};

// One level of candidates: an overload chain and the type arguments its
// declarations are instantiated with.
struct CandidateLevel {
  Sym head;
  types::TypeArgs args;
  Ty owner;
};

// The chain of `head`, then, while a level's declarations are marked
// overload, the declarations of the same name in each ancestor of the type
// that holds them: the compiler adds those to the set.
std::vector<CandidateLevel> candidate_levels(types::Db& db, Sym head, Ty context_ty, types::TypeArgs explicit_args) {
  std::vector<CandidateLevel> levels{{head, type_args_of(db, context_ty, explicit_args).args, context_ty}};
  const Sym parent = types::sym::parent(db, head);
  if (!parent || !types::kind_is_method(types::sym::kind(db, head))) return levels;
  Ty cur = context_ty && types::ty::object_def(db, context_ty) ? context_ty : types::sym::declared_type(db, parent);
  if (!cur || !types::ty::object_def(db, cur)) return levels;
  // A copy: instantiating ancestors below creates records.
  const wisp::WispText name = types::sym::name_text(db, head);
  const uint8_t arity = types::sym::type_param_count(db, head);
  std::vector<Ty> seen{cur};
  for (Sym level = head;;) {
    bool overloaded = false;
    for (Sym s : types::OverloadChain(types::with_db(db, level))) overloaded = overloaded || in_overload_set(db, s);
    if (!overloaded) break;
    const types::ObjectDef d = types::ty::object_def(db, cur);
    Ty anc = d ? types::object_def::ancestor(db, d) : Ty();
    if (!anc) break;
    if (Ty r = types::ty::resolve_generic_instance_deep(db, anc)) anc = r;
    anc = types::instantiate_generic(db, anc, types::ty::type_args(db, cur));
    if (!anc || std::find(seen.begin(), seen.end(), anc) != seen.end()) break;
    seen.push_back(anc);
    cur = anc;
    const types::SymTable* table = types::ty::member_table(db, anc);
    const Sym found = table ? table->lookup(name.view(), arity) : Sym();
    if (!found) continue;
    if (!types::kind_is_method(types::sym::kind(db, found))) break;
    levels.push_back({found, type_args_of(db, anc, explicit_args).args, anc});
    level = found;
  }
  return levels;
}

}  // namespace

std::optional<OverloadMatch> find_matching_overload(types::Db& db, Sym head, Ty context_ty,
                                                    types::TypeArgs explicit_args, std::span<const ExprInfo> args) {
  const size_t n = args.size();
  const size_t explicit_count = types::type_args::len(db, explicit_args);
  std::optional<OverloadMatch> best;
  uint8_t best_rank = kWorstArgRank;
  size_t best_defaults = 0;
  for (const CandidateLevel& level : candidate_levels(db, head, context_ty, explicit_args)) {
    for (Sym cand : types::OverloadChain(types::with_db(db, level.head))) {
      Ty cand_ty = types::sym::ty(db, cand);
      if (!cand_ty) continue;
      if (explicit_args && types::sym::type_param_count(db, cand) != explicit_count) continue;
      Ty t = types::instantiate_generic(db, types::ty::resolve_generic_instance(db, cand_ty), level.args);
      types::ty::Callable sig = types::ty::callable_proc_def(db, t);
      if (!sig.def) continue;
      const types::ProcDefData& pd = types::proc_def::data(db, sig.def);
      // Bounds are stored saturated at 255; saturate the count the same way
      // so a routine of 255 or more parameters stays callable.
      const size_t capped_n = std::min<size_t>(n, 255);
      if (capped_n < pd.arity.min || capped_n > pd.arity.max) continue;

      uint8_t worst = 0;
      const size_t common = std::min(n, pd.params.size());
      std::optional<ArgumentBinding> binding;
      for (size_t i = 0; i < common && worst < kWorstArgRank; ++i) {
        Ty pt = types::sym::ty(db, pd.params[i]);
        if (!pt || types::ty::is_untyped(db, pt)) continue;
        pt = deep_resolved(db, types::instantiate_generic(db, deep_resolved(db, pt), sig.type_args));
        const ExprInfo& a = args[i];
        uint8_t rank = kWorstArgRank;
        types::ty::Callable param_sig = types::ty::callable_proc_def(db, pt);
        if (a.callable && a.sym && param_sig.def) {
          rank = static_cast<uint8_t>(compat_rank(routine_arg_compat(db, a.sym, param_sig.def, param_sig.type_args)) * 2);
        } else if (Ty at = deep_resolved(db, a.ty ? a.ty : call_result_type(db, a))) {
          if (same_resolved(db, pt, at)) {
            rank = static_cast<uint8_t>(compat_rank(TypeCompat::Same) * 2);
          } else {
            rank = static_cast<uint8_t>(compat_rank(types::ty_compatibility(db, pt, at)) * 2);
            // A type parameter left open, or an instance whose arguments
            // were made elsewhere: compared by shape.
            if (rank == kWorstArgRank && (holds_type_param(db, pt) || types::ty::object_def(db, pt))) {
              if (!binding) binding.emplace(db);
              if (binding->bind(pt, at)) rank = static_cast<uint8_t>(compat_rank(TypeCompat::Compatible) * 2);
            }
          }
          if (rank < kWorstArgRank && kind_mismatch(db, pt, at, a)) rank = kKindMismatchRank;
        }
        worst = std::max(worst, rank);
      }
      // Equal scores: the declaration that needs fewer default values wins
      // (the exact arity), then the newest.
      const size_t defaults = pd.params.size() > n ? pd.params.size() - n : 0;
      if (worst < best_rank || (worst == best_rank && best && worst < kWorstArgRank && defaults < best_defaults)) {
        best_rank = worst;
        best_defaults = defaults;
        best = OverloadMatch{cand, t, level.owner};
      }
    }
  }
  return best;
}

Ty call_result_type(types::Db& db, const ExprInfo& e) {
  if (!e.callable || !e.sym) return Ty();
  const types::TypeArgs combined = combined_args(db, e.context_ty, e.type_args);
  Ty routine_ty;
  if (in_overload_set(db, e.sym)) {
    std::optional<OverloadMatch> m = find_matching_overload(db, e.sym, e.context_ty, e.type_args, {});
    if (!m) return Ty();
    routine_ty = m->ty;
  } else {
    routine_ty = types::sym::ty(db, e.sym);
  }
  return signature_result(db, routine_ty, combined);
}

namespace {

bool is_constructor(types::Db& db, Sym s) {
  const auto* m = std::get_if<types::sym_kind::Method>(&types::sym::kind(db, s));
  return m && m->kind == types::MethodKind::Constructor;
}

}  // namespace

ExprInfo resolve_overload(types::Db& db, ExprInfo e) {
  if (!e.sym) return e;
  if (!e.callable) {
    // A constructor named without arguments keeps the type it constructs;
    // only the declaration meant changes.
    if (is_constructor(db, e.sym) && in_overload_set(db, e.sym))
      if (std::optional<OverloadMatch> m = find_matching_overload(db, e.sym, e.context_ty, e.type_args, {})) {
        e.sym = m->sym;
        e.context_ty = m->owner;
      }
    return e;
  }
  if (in_overload_set(db, e.sym)) {
    if (std::optional<OverloadMatch> m = find_matching_overload(db, e.sym, e.context_ty, e.type_args, {})) {
      e.sym = m->sym;
      e.context_ty = m->owner;
      e.ty = signature_result(db, m->ty, types::ty::type_args(db, m->ty));
    } else {
      log_no_overload(db, e.sym);
      e.ty = Ty();
    }
    return e;
  }
  if (!e.ty) e.ty = call_result_type(db, e);
  return e;
}

ExprInfo resolve_call(types::Db& db, ExprInfo callee, std::vector<ExprInfo> args) {
  if (!callee.sym) return callee.ty ? callee : ExprInfo{};
  ExprInfo out;
  out.at_cursor = callee.at_cursor;
  out.context_ty = callee.context_ty;
  const bool method = types::kind_is_method(types::sym::kind(db, callee.sym));
  if (in_overload_set(db, callee.sym)) {
    if (std::optional<OverloadMatch> m =
            find_matching_overload(db, callee.sym, callee.context_ty, callee.type_args, args)) {
      out.sym = m->sym;
      out.context_ty = m->owner;
      // At the cursor code insight shows the routine itself; a constructor
      // call has the type it constructs.
      if (callee.at_cursor && types::kind_is_method(types::sym::kind(db, m->sym)))
        out.ty = m->ty;
      else if (is_constructor(db, m->sym) && callee.ty)
        out.ty = callee.ty;
      else
        out.ty = signature_result(db, m->ty, types::ty::type_args(db, m->ty));
    } else {
      log_no_overload(db, callee.sym);
      out.sym = callee.sym;
    }
    return out;
  }
  out.sym = callee.sym;
  if (callee.at_cursor && method)
    out.ty = types::sym::ty(db, callee.sym);
  else
    out.ty = callee.ty ? callee.ty : call_result_type(db, callee);
  return out;
}

}  // namespace korvex::sema
