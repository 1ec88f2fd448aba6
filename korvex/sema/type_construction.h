#pragma once
// Type construction: the types the parser asks for while it reads a type,
// built in the current container and attached to their declaring symbol
// (0 for an anonymous type), and the settings of the structured type being
// declared. Setters of the structured type need an Object scope as the
// current declaration scope (a panic "Expect object scope" otherwise).

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvex/sema/sema.h"
#include "korvex/types/records.h"
#include "korvex/utils/const_value.h"

namespace korvex::sema {

// Type arguments with the number of them inherited from the container.
struct TypeArgsWithInherited {
  types::TypeArgs args;
  uint8_t inherited = 0;
};

// The container's type arguments followed by `own`.
TypeArgsWithInherited type_args_of(types::Db& db, types::Ty container, types::TypeArgs own);
// The types of the symbol's type parameters (none when one has no type
// yet), after those of the current container.
TypeArgsWithInherited type_args_for(Sema& sema, types::Sym sym);

types::Ty make_object_type(Sema& sema, types::Sym sym, types::ObjectKind kind);
void apply_implicit_ancestor(Sema& sema);
void set_ancestor(Sema& sema, types::Ty ancestor);
void set_interfaces(Sema& sema, std::vector<types::Ty> interfaces);
void set_helper_target(Sema& sema, types::Ty target);
void set_default_property(Sema& sema, types::Sym property);
void add_method_resolution(Sema& sema, types::Ty interface_ty, std::string_view interface_member,
                           std::string_view implementing_routine);
// An interface the type being declared implements through a property
// (`implements`); ignored outside a structured type.
void add_delegated_interface(Sema& sema, types::Ty interface_ty);
void set_object_def_flag(Sema& sema, uint8_t bit);

// `scope_byte`: 0 anonymous, 1 named, 2 named while scoped enumerations are on.
types::Ty make_enum_type(Sema& sema, types::Sym sym, uint8_t scope_byte);
// A bound: its constant value (none when not constant) and its expression's type.
struct Bound {
  std::optional<utils::ConstValue> value;
  types::Ty ty;
};
types::Ty make_subrange_type(Sema& sema, types::Sym sym, const Bound& low, const Bound& high);
types::Ty make_pointer_type(Sema& sema, types::Sym sym, types::Ty target);
types::Ty make_file_type(Sema& sema, types::Sym sym, types::Ty element);
types::Ty make_set_type(Sema& sema, types::Sym sym, types::Ty element);
types::Ty make_array_type(Sema& sema, types::Sym sym, types::Ty index, types::Ty element);
types::Ty make_dynamic_array_type(Sema& sema, types::Sym sym, types::Ty element);
types::Ty make_open_array_type(Sema& sema, types::Ty element);
types::Ty make_array_of_const_type(Sema& sema);
types::Ty make_short_string_type(Sema& sema, types::Sym sym, const std::optional<utils::ConstValue>& length);
types::Ty make_code_page_string_type(Sema& sema, types::Sym sym, const std::optional<utils::ConstValue>& code_page);
types::Ty make_class_ref_type(Sema& sema, types::Sym sym, types::Ty class_ty);
types::Ty copy_type(Sema& sema, types::Sym sym, types::Ty source);
types::Ty make_opaque_type(Sema& sema, types::Sym sym);

// The open-array index type of the compiler options' version and platform.
types::Ty open_index_type(Sema& sema);

struct ParamDecl {
  std::optional<utils::ConstValue> default_value;
  std::string_view name;
  types::Ty ty;  // 0: untyped
  types::ParamModifier modifier = types::ParamModifier::None;
  source::SourcePos name_start = 0;  // the name token, for the location table
  uint32_t name_len = 0;
  bool at_cursor = false;  // the name holds the code-insight cursor
  std::string_view default_text;  // the default as written; empty when not kept
};
struct Signature {
  types::MethodKind kind = types::MethodKind::Procedure;
  std::optional<std::vector<ParamDecl>> params;
  types::Ty result;
  types::CallingConvention convention = types::CallingConvention::Register;
  uint16_t directives = 0;
  uint16_t extra_flags = 0;
};
// A parameter written without a type gets the built-in untyped type; its
// name's range becomes the parameter symbol's location.
types::Sym declare_param(Sema& sema, types::Sym owner, const ParamDecl& param);
types::Ty make_proc_type(Sema& sema, types::Sym sym, const Signature& sig);
types::Ty make_property_signature(Sema& sema, types::Sym property, const std::vector<ParamDecl>& index_params,
                                  types::Ty property_ty);

// The byte size of a type for `SizeOf`. Only the structured types on the
// path being measured count as visited, so a type that contains itself
// stops, while two fields of the same record type both count. A by-name
// reference (a type named from a used unit) is measured as the type it
// resolves to.
std::optional<uint32_t> type_size(types::Db& db, types::Ty t, uint8_t platform);

}  // namespace korvex::sema
