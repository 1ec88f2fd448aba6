/*
 * Picks the routine that a call means and works out types and sizes from the symbol records. Each
 * candidate of an overload chain is filtered by type-parameter count and arity, then rated by its
 * worst argument, and the lowest rating wins. Rating an argument can require the result type of a
 * routine named without arguments, which in turn may search that routine's own chain. That inner
 * search passes no arguments, so it rates none and the recursion ends there.
 */
#include "korvex/parser/overload_match.h"

#include <algorithm>

#include "korvex/parser/sema.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::parser {

using types::Sym;
using types::Ty;
using types::TypeCompat;

uint8_t compat_rank(TypeCompat c) {
  switch (c) {
    case TypeCompat::Same: return 0;
    case TypeCompat::Compatible: return 1;
    case TypeCompat::IntegerToReal: return 2;
    case TypeCompat::Conversion: return 3;
    case TypeCompat::VariantConversion: return 4;
    case TypeCompat::ErrorType: return 5;
    default: return 6;
  }
}

namespace {

// Has to equal the default rank of compat_rank. As the starting value of `best` it keeps
// incompatible candidates from being chosen, because a candidate must rank strictly below it.
constexpr uint8_t kIncompatible = 6;

// A routine named as the argument of a callable parameter: compatible when
// some member of its overload chain has a matching signature.
uint8_t routine_argument_rank(types::Db& db, Sym routine, const types::ty::Callable& wanted) {
  // One fitting overload is enough, so the order of the chain does not affect the rank.
  for (Sym m = routine; m; m = types::sym::next_overload(db, m)) {
    const Ty mt = types::sym::ty(db, m);
    const auto* proc = types::ty::get_if<types::ty_data::Procedure>(db, mt);
    if (!proc) continue;
    if (types::proc_def::signature_matches(db, proc->def, proc->type_args, wanted.def, wanted.type_args))
      return compat_rank(TypeCompat::Compatible);
  }
  return kIncompatible;
}

// A routine name has two readings. If the parameter is callable, the routine itself is passed and
// its signature compared; otherwise the argument's type is used, or the result of calling the
// routine when it has none.
uint8_t argument_rank(types::Db& db, Sema& sema, Ty param_ty, const ExprValue& arg) {
  if (arg.routine_ref && arg.sym) {
    const types::ty::Callable wanted = types::ty::callable_proc_def(db, param_ty);
    if (wanted.def) return routine_argument_rank(db, arg.sym, wanted);
  }
  const Ty arg_ty = arg.ty ? arg.ty : call_result_type(db, sema, arg);
  if (!arg_ty) return kIncompatible;
  return compat_rank(types::ty_compatibility(db, param_ty, arg_ty));
}

}  // namespace

// For two arguments, a candidate ranked 0 and 3 rates 3, and one ranked 1 and 1 rates 1, so the
// second wins despite the exact first argument of the other.
OverloadMatch find_matching_overload(types::Db& db, Sema& sema, Sym start, Ty owner, types::TypeArgs explicit_args,
                                     std::span<const ExprValue> args) {
  const bool filter = static_cast<bool>(explicit_args);
  const size_t wanted_params = filter ? types::type_args::len(db, explicit_args) : 0;
  // Arity bounds are 8-bit; a longer argument list saturates rather than
  // wrapping round into range.
  const uint8_t n = static_cast<uint8_t>(std::min<size_t>(args.size(), 255));
  uint8_t best = kIncompatible;
  OverloadMatch match;
  for (Sym z = start; z; z = types::sym::next_overload(db, z)) {
    const Ty zt = types::sym::ty(db, z);
    if (!zt) continue;
    // Type arguments written in the call rule out candidates with a different number of type
    // parameters; without them, generic and plain candidates both stay in.
    if (filter && types::sym::type_params(db, z).size() != wanted_params) continue;
    const types::ProcDef def = types::ty::proc_def(db, zt);
    if (!def) continue;
    const types::ArityBounds bounds = types::proc_def::arity_bounds(db, def);
    if (n < bounds.min || n > bounds.max) continue;
    const types::TypeArgs call_args = sema.type_args_of(owner, explicit_args).first;
    const std::vector<Sym>& params = types::proc_def::data(db, def).params;
    // Starts at the best rank, so a candidate with nothing to compare counts as an exact match.
    uint8_t worst = compat_rank(TypeCompat::Same);
    // The two counts may differ within the arity bounds, for instance when defaulted parameters
    // are omitted; just the pairs present on both sides are rated.
    const size_t compared = std::min(args.size(), params.size());
    for (size_t i = 0; i < compared; ++i) {
      const Ty declared = types::sym::ty(db, params[i]);
      // A parameter without a type, like an untyped one below, accepts the argument without
      // lowering the rating.
      if (!declared) continue;
      const Ty param_ty =
          types::instantiate_generic(db, types::ty::resolve_generic_instance(db, declared), call_args);
      if (types::ty::is_untyped(db, param_ty)) continue;
      worst = std::max(worst, argument_rank(db, sema, param_ty, args[i]));
      // Nothing ranks worse, so the remaining arguments cannot change the outcome.
      if (worst == kIncompatible) break;
    }
    // The strict comparison lets the earlier candidate win a tie, which makes chain order
    // significant.
    if (worst < best) {
      best = worst;
      match = {z, types::instantiate_generic(db, zt, call_args)};
    }
  }
  return match;
}

Ty call_result_type(types::Db& db, Sema& sema, const ExprValue& callee) {
  if (!callee.routine_ref || !callee.sym) return {};
  types::ProcDef def;
  types::TypeArgs args;
  // An overloaded name first needs the member that can be called with no arguments; any other
  // symbol is used directly.
  if (types::sym::has_overload_flag(db, callee.sym)) {
    const OverloadMatch m = find_matching_overload(db, sema, callee.sym, callee.owner, callee.type_args, {});
    if (!m.sym) return {};
    const auto* proc = types::ty::get_if<types::ty_data::Procedure>(db, m.ty);
    if (!proc) return {};
    def = proc->def;
    // The match's type is already instantiated, so its own type arguments are used here; the other
    // branch has to derive them from the owner and the explicit arguments.
    args = proc->type_args;
  } else {
    const Ty t = types::sym::ty(db, callee.sym);
    if (!t) return {};
    def = types::ty::callable_proc_def(db, types::ty::resolve_generic_instance(db, t)).def;
    if (!def) return {};
    args = sema.type_args_of(callee.owner, callee.type_args).first;
  }
  const Ty result = types::proc_def::result_ty(db, def);
  if (!result) return {};
  return types::instantiate_generic(db, types::ty::resolve_generic_instance(db, result), args);
}

// Fields of 1 and 4 bytes give 5. Entries that are not fields, and class fields, are passed over
// because they take no room in an instance.
uint64_t sum_field_sizes(types::Db& db, Sema& sema, std::span<const types::SymTable::Entry> entries,
                         std::vector<Ty>& in_progress) {
  uint64_t total = 0;
  for (const types::SymTable::Entry& e : entries) {
    const Sym s = e.value;
    const auto* field = std::get_if<types::sym_kind::Field>(&types::sym::kind(db, s));
    if (!field || field->is_class) continue;
    const Ty t = types::sym::ty(db, s);
    if (!t) continue;
    // The caller's `in_progress` list is handed on rather than started afresh, so nested size
    // requests know which types are already being measured.
    if (const std::optional<uint64_t> size = sema.type_size(t, in_progress)) total += *size;
  }
  return total;
}

}  // namespace korvex::parser
