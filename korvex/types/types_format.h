/*
 * Makes the symbol and type records printable through fmt. The functions declared here supply the
 * text: enum_name a view, debug_string an owned string. Two concepts detect which of these
 * overload sets accepts a type, and two constrained formatter specialisations hand the text to
 * fmt's string_view formatter, so width and alignment in a format spec apply to the text as a
 * whole.
 */
#pragma once
// Debug forms of the symbol and type records:
//   Sym(3), Ty(7), Method { kind: Function, next_overload: Some(Sym(2)) },
//   NameKey { name: "TList", arity: 1 }, SymTable { map: {...} },
//   EnumSet(Bool | Int); plain enumerations print their variant names.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym_kind.h"
#include "korvex/types/sym_table.h"
#include "korvex/types/ty_data.h"
#include "korvex/types/type_class.h"

namespace korvex::types {

std::string_view enum_name(MethodKind v);
std::string_view enum_name(ParamModifier v);
std::string_view enum_name(Visibility v);
std::string_view enum_name(ObjectKind v);
std::string_view enum_name(OrdRepr v);
std::string_view enum_name(OrdinalKind v);
std::string_view enum_name(RealKind v);
std::string_view enum_name(StringKind v);
std::string_view enum_name(CallingConvention v);
std::string_view enum_name(TypeClass v);
std::string_view enum_name(TypeCompat v);
std::string_view enum_name(TyTag v);

std::string debug_string(const SymKind& kind);
std::string debug_string(const TyData& data);
std::string debug_string(const NameKey& key);
std::string debug_string(const SymTable& table);
std::string debug_string(TypeClassSet set);

template <class T>
concept TypesEnum = requires(T v) {
  { enum_name(v) } -> std::same_as<std::string_view>;
};
template <class T>
concept TypesDebug = requires(const T& v) {
  { debug_string(v) } -> std::same_as<std::string>;
};

}  // namespace korvex::types

// Neither constraint here implies the other, so a type accepted by both enum_name and debug_string
// would make the two specialisations ambiguous; give a new type one overload or the other.
template <class T>
  requires korvex::types::TypesEnum<T>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(T v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(korvex::types::enum_name(v), ctx);
  }
};

template <class T>
  requires korvex::types::TypesDebug<T>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const T& v, Ctx& ctx) const {
    // The temporary string lives to the end of this full expression, so the view of it stays valid
    // while the base formatter copies the characters out.
    return fmt::formatter<std::string_view>::format(korvex::types::debug_string(v), ctx);
  }
};
