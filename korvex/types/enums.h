#pragma once
// Plain enumerations of the symbol and type records, in their fixed order.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex::types {

enum class MethodKind : uint8_t {
  Procedure,
  Function,
  Constructor,
  Destructor,
  ClassProcedure,
  ClassFunction,
  ClassConstructor,
  ClassDestructor,
  ClassOperator,
};

enum class ParamModifier : uint8_t { None, Const, Var, Out };

enum class Visibility : uint8_t {
  StrictPrivate,
  Private,
  StrictProtected,
  Protected,
  Public,
  Published,
  Automated,
};

enum class ObjectKind : uint8_t { Class, Object, Record, Interface, DispInterface, ClassHelper, RecordHelper };

constexpr bool is_interface(ObjectKind k) { return k == ObjectKind::Interface || k == ObjectKind::DispInterface; }
constexpr bool is_helper(ObjectKind k) { return k == ObjectKind::ClassHelper || k == ObjectKind::RecordHelper; }
// The keyword written for the kind ("class helper", ...).
std::string_view object_kind_keyword(ObjectKind k);

// Storage of an ordinal value: signed 1, 2, 4, 8 bytes, then unsigned.
enum class OrdRepr : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64 };

constexpr uint8_t size_in_bytes(OrdRepr r) { return static_cast<uint8_t>(1u << (static_cast<uint8_t>(r) & 3u)); }
// As a database key: value + 1, so that no key is 0.
constexpr uint32_t ord_repr_into_id(OrdRepr r) { return static_cast<uint32_t>(r) + 1; }
// Panics with "Invalid OrdRepr id" for an id that names no representation.
OrdRepr ord_repr_from_id(uint32_t id);

// Ordinal kinds (the `kind` byte of an Ordinal type).
enum class OrdinalKind : uint8_t { Boolean, Char, WideChar, Integer, Enumeration };

enum class RealKind : uint8_t { Single, Double, Extended, Currency, Real48, Comp };

enum class StringKind : uint8_t { ShortString, AnsiString, WideString, UnicodeString };

enum class CallingConvention : uint8_t { Register, Cdecl, Pascal, Stdcall, Safecall };

// Classification of a special routine name.
inline constexpr uint8_t kSpecialClassConstructor = 0;
inline constexpr uint8_t kSpecialClassDestructor = 1;
inline constexpr uint8_t kSpecialClassOperator = 2;
inline constexpr uint8_t kSpecialNone = 3;

constexpr uint8_t special_method_kind(MethodKind k) {
  switch (k) {
    case MethodKind::ClassConstructor: return kSpecialClassConstructor;
    case MethodKind::ClassDestructor: return kSpecialClassDestructor;
    case MethodKind::ClassOperator: return kSpecialClassOperator;
    default: return kSpecialNone;
  }
}
constexpr bool is_operator_special_kind(uint8_t special) { return special == kSpecialClassOperator; }

}  // namespace korvex::types
