#pragma once
// Types: record access, accessors by tag, type classes, generic
// definitions, instantiation and inherited members. Every accessor answers
// 0 or none when the type's tag does not fit. Walks along ancestors,
// containers and generic definitions stop on a cycle (erroneous code can
// declare `TFoo = class(TFoo)`).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvex/types/db.h"
#include "korvex/types/type_class.h"

namespace korvex::types {

namespace type_args {
TypeArgs create(Db& db, std::vector<Ty> items);
// Empty for 0.
std::span<const Ty> items(Db& db, TypeArgs args);
size_t len(Db& db, TypeArgs args);
// The item at `index`; 0 when the index is outside the list.
Ty get(Db& db, TypeArgs args, size_t index);
}  // namespace type_args

namespace ty {

Ty create(Db& db, Sym sym, TyData data, Ty container);
const TyRecord& record(Db& db, Ty t);
inline const TyData& data(Db& db, Ty t) { return record(db, t).data; }
inline TyTag tag(Db& db, Ty t) { return tag_of(data(db, t)); }
inline Sym declaring_sym(Db& db, Ty t) { return record(db, t).sym; }
inline Ty container(Db& db, Ty t) { return record(db, t).container; }

template <class V>
const V* get_if(Db& db, Ty t) {
  return t ? std::get_if<V>(&data(db, t)) : nullptr;
}

Unit unit(Db& db, Ty t);
ObjectDef object_def(Db& db, Ty t);
EnumDef enum_def(Db& db, Ty t);
EnumDef enum_def_or_set_base(Db& db, Ty t);
ProcDef proc_def(Db& db, Ty t);
struct Callable {
  ProcDef def;
  TypeArgs type_args;
};
Callable callable_proc_def(Db& db, Ty t);
TypeArgs type_args(Db& db, Ty t);
const ty_data::GenInst* generic_instance(Db& db, Ty t);
bool is_untyped(Db& db, Ty t);
const SymTable* member_table(Db& db, Ty t);
// The entries of member_table (empty when none).
std::span<const SymTable::Entry> members(Db& db, Ty t);
Sym definition_sym(Db& db, Ty t);
TypeClass type_class(Db& db, Ty t);

// A GenInst type resolved one step; any other type unchanged.
Ty resolve_generic_instance(Db& db, Ty t);
// Resolved until no longer GenInst; 0 when a step cannot resolve, returns
// the same type, or comes back to a type already met.
Ty resolve_generic_instance_deep(Db& db, Ty t);

bool is_ordinal_kind(Db& db, Ty t, OrdinalKind kind);
bool is_char_like(Db& db, Ty t);

}  // namespace ty

namespace object_def {
ObjectDef create(Db& db, ObjectDefData fields);
const ObjectDefData& data(Db& db, ObjectDef d);
inline ObjectKind kind(Db& db, ObjectDef d) { return data(db, d).kind; }
inline Ty ancestor(Db& db, ObjectDef d) { return data(db, d).ancestor; }
inline Ty helper_target(Db& db, ObjectDef d) { return data(db, d).helper_target; }
inline const SymTable& members(Db& db, ObjectDef d) { return data(db, d).members; }
inline Sym default_property(Db& db, ObjectDef d) { return data(db, d).default_property; }
bool is_method_reference(Db& db, ObjectDef d);
// The ProcDef of the "Invoke" member of a method-reference interface.
ProcDef invoke_signature(Db& db, ObjectDef d);
ObjectDef ancestor_object_def(Db& db, ObjectDef d);
}  // namespace object_def

namespace proc_def {
ProcDef create(Db& db, ProcDefData fields);
const ProcDefData& data(Db& db, ProcDef p);
inline Ty result_ty(Db& db, ProcDef p) { return data(db, p).result; }
inline uint16_t directives(Db& db, ProcDef p) { return data(db, p).directives; }
inline ArityBounds arity_bounds(Db& db, ProcDef p) { return data(db, p).arity; }
}  // namespace proc_def

namespace enum_def {
EnumDef create(Db& db, EnumDefData fields);
const EnumDefData& data(Db& db, EnumDef e);
inline std::optional<bool> scoped(Db& db, EnumDef e) { return data(db, e).scoped; }
}  // namespace enum_def

// The built-in string type for string literals of `kind`: the first entry
// for ShortString and AnsiString, the second for the wider kinds.
Ty string_ty_for(StringKind kind, Ty first_string_ty, Ty second_string_ty);

// The type itself without type arguments, else the instantiated type.
Ty instantiate_generic(Db& db, Ty t, TypeArgs args);
// The Type symbol that a GenInst names, searched from the unit the type
// was declared in; 0 when none.
Sym find_generic_definition(Db& db, Ty t);

// Query bodies.
Ty generic_instance_resolve_body(Db& db, GenericInstance key);
Ty open_index_type_body(Db& db, OrdRepr repr);
std::vector<Sym> object_def_inherited_members_body(Db& db, ObjectDef d);

// Special system types: index 0-8 and their names.
inline constexpr uint8_t kSpecialTypeCount = 9;
// The empty text for an index of 9 or more.
std::string_view special_type_name(uint8_t index);
struct SpecialTypeKinds {
  uint8_t next_index = 0;
  std::optional<uint8_t> next() {
    if (next_index >= kSpecialTypeCount) return std::nullopt;
    return next_index++;
  }
  size_t size_hint() const { return kSpecialTypeCount - next_index; }
};
inline SpecialTypeKinds special_type_kinds_start() { return SpecialTypeKinds{}; }
inline std::optional<uint8_t> special_type_kinds_next(SpecialTypeKinds& it) { return it.next(); }
inline size_t special_type_kinds_size_hint(const SpecialTypeKinds& it) { return it.size_hint(); }

}  // namespace korvex::types
