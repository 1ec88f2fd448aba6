#pragma once
// Overload resolution: which declaration of an overloaded name a use means,
// and the type of the call or of the bare name. Candidates are walked from
// the newest declaration back; each scores its worst argument, the best
// score wins, and among equal scores the newest declaration stays.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvex/sema/expr_info.h"
#include "korvex/types/db.h"
#include "korvex/types/relations.h"

namespace korvex::sema {

// Position of a compatibility code in the ranking 7, 2, 0, 1, 4, 5, 6, 9
// (0 best); a code outside the ranking ranks with the incompatible one.
uint8_t compat_rank(types::TypeCompat c);

struct OverloadMatch {
  types::Sym sym;
  types::Ty ty;     // instantiated with the combined type arguments
  types::Ty owner;  // the type whose table holds `sym`: the given one, or an ancestor
};

// The winning candidate of the chain from `head` (and, while the
// declarations are marked overload, of the same name in the ancestors of
// the type that holds them), or none. Among equal scores the declaration
// that needs fewer default values wins. `explicit_args`
// are the type arguments written after the name, `context_ty` the type whose
// table held the name (its type arguments come first).
std::optional<OverloadMatch> find_matching_overload(types::Db& db, types::Sym head, types::Ty context_ty,
                                                    types::TypeArgs explicit_args, std::span<const ExprInfo> args);

// A routine passed where a procedural parameter is expected: Compatible (2)
// when a declaration of its overload chain has exactly the parameter's
// signature, else Incompatible.
types::TypeCompat routine_arg_compat(types::Db& db, types::Sym routine, types::ProcDef param_sig,
                                     types::TypeArgs param_args);

// The result type of calling the described expression without arguments;
// 0 when it is no callable with a symbol, when nothing fits, or for a
// procedure.
types::Ty call_result_type(types::Db& db, const ExprInfo& e);

// A name used without an argument list.
ExprInfo resolve_overload(types::Db& db, ExprInfo e);
// A call with arguments (not a type cast).
ExprInfo resolve_call(types::Db& db, ExprInfo callee, std::vector<ExprInfo> args);

}  // namespace korvex::sema
