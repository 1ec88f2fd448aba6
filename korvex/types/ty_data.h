#pragma once
// TyData: the shape of a type, one variant per tag. The variant index is
// the tag.

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "support/core/boxed.h"

namespace korvex::types {

class SymTable;

namespace ty_data {
struct Ordinal {
  Ordinal() = default;
  Ordinal(OrdRepr repr, int64_t low, int64_t high, OrdinalKind kind = OrdinalKind::Integer, uint8_t detail = 0,
          EnumDef enumeration = EnumDef())
      : low(low), high(high), enumeration(enumeration), repr(repr), kind(kind), detail(detail) {}

  // The bounds first and the small fields after them, so no padding: 24 bytes.
  int64_t low = 0;
  int64_t high = 0;
  EnumDef enumeration;  // Enumeration only
  OrdRepr repr = OrdRepr::I32;
  OrdinalKind kind = OrdinalKind::Integer;
  // Boolean: the Boolean kind 0-3; Enumeration: 1 for the enumeration itself.
  uint8_t detail = 0;
  friend bool operator==(const Ordinal&, const Ordinal&) = default;
};
struct Real {
  RealKind kind = RealKind::Double;
  friend bool operator==(const Real&, const Real&) = default;
};
struct Set {
  Ty element;
  friend bool operator==(const Set&, const Set&) = default;
};
struct Array {
  Ty index;  // 0 for a dynamic array
  Ty element;
  friend bool operator==(const Array&, const Array&) = default;
};
struct String {
  StringKind kind = StringKind::UnicodeString;
  uint8_t max_len = 0;
  uint16_t codepage = 0;
  friend bool operator==(const String&, const String&) = default;
};
struct Object {
  TypeArgs type_args;
  ObjectDef def;
  friend bool operator==(const Object&, const Object&) = default;
};
struct ClassRef {
  Ty class_ty;
  friend bool operator==(const ClassRef&, const ClassRef&) = default;
};
struct Pointer {
  Ty target;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Procedure {
  TypeArgs type_args;
  ProcDef def;
  friend bool operator==(const Procedure&, const Procedure&) = default;
};
struct File {
  Ty element;
  friend bool operator==(const File&, const File&) = default;
};
struct Text {
  friend bool operator==(const Text&, const Text&) = default;
};
struct Variant {
  friend bool operator==(const Variant&, const Variant&) = default;
};
struct GenParam {
  uint8_t index = 0;
  // The types the parameter is constrained to, as written; name lookup
  // through the parameter searches them in order. Boxed: most parameters
  // have none, and every type record has room for the largest tag.
  support::Boxed<std::vector<Ty>> constraints;
  // The keyword constraints written (gen_param_keyword bits).
  uint8_t keywords = 0;
  friend bool operator==(const GenParam&, const GenParam&) = default;
};
namespace gen_param_keyword {
inline constexpr uint8_t kClass = 1u << 0;
inline constexpr uint8_t kRecord = 1u << 1;
inline constexpr uint8_t kInterface = 1u << 2;
inline constexpr uint8_t kUnmanaged = 1u << 3;
inline constexpr uint8_t kNonNull = 1u << 4;
inline constexpr uint8_t kConstructor = 1u << 5;
}  // namespace gen_param_keyword
struct GenInst {
  SymName name;
  TypeArgs type_args;
  support::BoxedOptional<std::vector<Ty>> extra;
  friend bool operator==(const GenInst&, const GenInst&) = default;
};
struct Untyped {
  friend bool operator==(const Untyped&, const Untyped&) = default;
};
struct Error {
  friend bool operator==(const Error&, const Error&) = default;
};
struct Unit {
  types::Unit unit;
  friend bool operator==(const Unit&, const Unit&) = default;
};
struct Members {
  // Shared by the type's records (a record copied to be changed shares it)
  // and freed with the last of them.
  std::shared_ptr<const SymTable> table;
  friend bool operator==(const Members&, const Members&) = default;
};
}  // namespace ty_data

using TyData = std::variant<ty_data::Ordinal, ty_data::Real, ty_data::Set, ty_data::Array, ty_data::String,
                            ty_data::Object, ty_data::ClassRef, ty_data::Pointer, ty_data::Procedure,
                            ty_data::File, ty_data::Text, ty_data::Variant, ty_data::GenParam, ty_data::GenInst,
                            ty_data::Untyped, ty_data::Error, ty_data::Unit, ty_data::Members>;

enum class TyTag : uint8_t {
  Ordinal, Real, Set, Array, String, Object, ClassRef, Pointer, Procedure,
  File, Text, Variant, GenParam, GenInst, Untyped, Error, Unit, Members,
};

static_assert(std::variant_size_v<TyData> == 18);
// Types are the second most numerous records: keep the shape at four words.
static_assert(sizeof(TyData) <= 32, "a type shape grew: box its payload");
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(TyTag::Object), TyData>, ty_data::Object>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<size_t>(TyTag::GenParam), TyData>, ty_data::GenParam>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(TyTag::GenInst), TyData>, ty_data::GenInst>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(TyTag::Members), TyData>, ty_data::Members>);

inline TyTag tag_of(const TyData& d) { return static_cast<TyTag>(d.index()); }

// The Ordinal payload of a Boolean kind (0 Boolean, 1 ByteBool, 2 WordBool,
// 3 LongBool); nullopt for any other number.
std::optional<ty_data::Ordinal> boolean_ty_data(uint8_t detail);

}  // namespace korvex::types
