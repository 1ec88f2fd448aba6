#pragma once
// Declarations: every name the parser declares becomes a symbol entered
// into the right scope, with its kind, visibility and flags. A second
// routine or property of a name chains as an overload; any other clash is
// logged as E2004 and the new symbol takes the old one's place.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvex/sema/decl_name.h"
#include "korvex/sema/sema.h"
#include "korvex/types/attribute.h"
#include "korvex/utils/const_value.h"
#include "wisp-text/wisp_text.h"

namespace korvex::sema {

enum class DeclKind : uint8_t {
  Var, ThreadVar, Const, TypedConst, ResourceString, Type, EnumValue, Field, Method, Property, Param, TypeParam,
  Label,
};

// `sub_kind`: the generic arity of a Type, the `class` flag of a Field or
// Property, the MethodKind of a Method, the ParamModifier of a Param, the
// ordinal of a TypeParam.
types::Sym declare_symbol(Sema& sema, const DeclPrefix& prefix, const DeclName& name, DeclKind kind, uint8_t sub_kind);

// A generic type's parameters, into the WithTypeParams scope on top.
void declare_type_param(Sema& sema, const std::vector<DeclName>& params);
struct GenericParam {
  types::AttributeList attributes;
  DeclName name;
  std::vector<types::Ty> constraints;  // the constraint types of its group
  uint8_t keyword_constraints = 0;     // its group's keyword constraints (gen_param_keyword)
};
// A generic routine's or type's parameter groups, numbered after the type
// arguments of the owner's parent type; each parameter's type carries its
// constraint types, which name lookup searches.
std::vector<types::Sym> declare_generic_params(Sema& sema, types::Sym owner,
                                               const std::vector<std::vector<GenericParam>>& groups);
types::Sym declare_invoke(Sema& sema, types::Sym owner, types::MethodKind kind);
types::Sym declare_unit_enum_value(Sema& sema, types::Sym value, uint32_t start, uint32_t end);

void set_sym_type(Sema& sema, types::Sym sym, types::Ty ty);
void set_sym_value(Sema& sema, types::Sym sym, std::optional<utils::ConstValue> value);
void set_enum_value(Sema& sema, types::Sym sym, utils::ConstValue value);
void sym_set_flags(Sema& sema, types::Sym sym, uint16_t bits);

void add_pending_body(Sema& sema, types::Sym sym);
void remove_pending_body(Sema& sema, types::Sym sym);
bool has_pending_body(Sema& sema, types::Sym sym);
bool routine_is_abstract(Sema& sema, types::Ty proc_ty);

// Method implementations (`procedure TFoo.Bar(...)`).
types::Sym find_method_for_impl(Sema& sema, types::Ty scope_ty, const DeclName& name, uint8_t arity);
types::Ty object_type_of_sym(Sema& sema, types::Sym sym);
// `params`: the heading's parameter types (none when no list is written).
types::Ty find_overload_by_signature(Sema& sema, types::Sym first, const std::optional<std::vector<types::Ty>>& params,
                                     types::Ty result);

// The implementation heading's parameter names become further locations of
// the declared parameters of the same names.
void add_param_impl_locs(Sema& sema, types::Ty proc_ty, const std::vector<DeclName>& heading_params);

types::Sym lookup_name_at(Sema& sema, const DeclName& name);

types::Attribute new_attribute(types::Ty ty, std::vector<types::AttributeArg> args);
// `value`: the argument's constant (none when not constant); `ty`: its type
// (0 when it has none: an opaque type stands in).
types::AttributeArg new_attribute_arg(Sema& sema, std::optional<utils::ConstValue> value, types::Ty ty);

}  // namespace korvex::sema
