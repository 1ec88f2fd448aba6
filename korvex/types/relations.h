#pragma once
// Type identity, compatibility, descent, signature matching and member
// correspondence. Pure reads of the database; generic instances are
// resolved on the way.

#include <cstdint>
#include <vector>

#include "korvex/types/db.h"

namespace korvex::types {

// How a value of one type may be used where another is expected.
enum class TypeCompat : uint8_t {
  IntegerToReal = 0,
  Compatible = 2,
  Conversion = 4,
  VariantConversion = 5,
  ErrorType = 6,  // one side could not be determined; no diagnostic is due
  Same = 7,
  Incompatible = 9,
};

constexpr bool is_compatible(TypeCompat c) { return c != TypeCompat::Incompatible; }

// `target` is the type a value must take, `source` the value's type.
TypeCompat ty_compatibility(Db& db, Ty target, Ty source);

namespace ty {
bool same_type(Db& db, Ty x, Ty y);
// A hash that agrees with same_type: types it calls the same hash the same.
uint64_t same_type_hash(Db& db, Ty t);
// x is y, descends from it, or (y an interface) lists it among its interfaces.
bool inherits_from(Db& db, Ty x, Ty y);
// Whether `t` is an Array over one of the open-array index types.
bool is_open_array(Db& db, Ty t);
}  // namespace ty

namespace proc_def {
bool signature_matches(Db& db, ProcDef p1, TypeArgs a1, ProcDef p2, TypeArgs a2);
bool params_match(Db& db, ProcDef p1, ProcDef p2);
// A hash that agrees with params_match.
uint64_t params_hash(Db& db, ProcDef p);
}  // namespace proc_def

// The overload in the chain from `start` whose parameters match `target`
// (0 = any); `start` itself when none does. 0 when `start` is neither a
// method nor a property.
Sym find_overload_with_signature(Db& db, ProcDef target, Sym start);
// The member of the class or one of its ancestors that corresponds to an
// interface member; 0 when none.
Sym find_corresponding_member(Db& db, ObjectDef cls, Sym interface_member);
// The interfaces a class implements, every one after those it inherits
// from; empty for anything but a class, and for an inheritance cycle.
std::vector<Ty> collect_type_ancestors(Db& db, Ty t);
// Whether the class or one of its ancestors implements the interface by
// delegation (a property's `implements` names it): its members are then
// the delegate's, not the class's own.
bool implements_by_delegation(Db& db, ObjectDef cls, Ty interface_ty);

}  // namespace korvex::types
