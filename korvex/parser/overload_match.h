#pragma once
// What the analyser asks of the symbol and type records while it evaluates
// calls: which routine of an overload chain a call means (ranked
// compatibility of the arguments), the type a call of a routine reference
// without arguments yields, and the summed size of a record's own fields.
// Pure reads of the database; nothing here reports a diagnostic.

#include <cstdint>
#include <span>
#include <vector>

#include "korvex/parser/expr_value.h"
#include "korvex/types/db.h"
#include "korvex/types/ids.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym_table.h"

namespace korvex::parser {

class Sema;

struct OverloadMatch {
  types::Sym sym;  // 0: no candidate fits
  types::Ty ty;    // the chosen symbol's type instantiated with the call's type arguments
};

// Compatibility codes from best to worst: Same, Compatible, IntegerToReal,
// Conversion, VariantConversion, ErrorType, Incompatible. The rank of a
// code in that order (0 is best).
uint8_t compat_rank(types::TypeCompat c);

// The first candidate of the chain from `start` whose worst argument is
// best. `explicit_args` (0: none) filters by type-parameter count; `owner`
// (0: none) supplies type arguments of its own (Sema::type_args_of).
OverloadMatch find_matching_overload(types::Db& db, Sema& sema, types::Sym start, types::Ty owner,
                                     types::TypeArgs explicit_args, std::span<const ExprValue> args);

// The type a call of `callee` without arguments yields; 0 when it is no
// routine reference, no overload fits, or the routine is a procedure.
types::Ty call_result_type(types::Db& db, Sema& sema, const ExprValue& callee);

// The byte sizes of the instance fields among `entries`, added without
// padding; a field whose size is unknown (or in progress) adds nothing.
uint64_t sum_field_sizes(types::Db& db, Sema& sema, std::span<const types::SymTable::Entry> entries,
                         std::vector<types::Ty>& in_progress);

}  // namespace korvex::parser
