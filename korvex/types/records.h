#pragma once
// Field values of the tracked records (Sym, Ty, ObjectDef, ProcDef, EnumDef)
// and of the interned GenericInstance, in declaration order.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "korvex/types/sym_kind.h"
#include "korvex/types/sym_table.h"
#include "korvex/types/ty_data.h"
#include "wisp-text/wisp_text.h"

namespace korvex::types {

// Symbol flag bits.
namespace sym_flag {
inline constexpr uint16_t kInterface = 1u << 0;
inline constexpr uint16_t kOverload = 1u << 1;
inline constexpr uint16_t kOverride = 1u << 2;  // also a redeclared property
inline constexpr uint16_t kDeprecated = 1u << 3;
inline constexpr uint16_t kExperimental = 1u << 4;
inline constexpr uint16_t kPlatform = 1u << 5;
inline constexpr uint16_t kLibrary = 1u << 6;
inline constexpr uint16_t kBuiltin = 1u << 7;
inline constexpr uint16_t kSpecialType = 1u << 8;
inline constexpr uint16_t kEnumMemberCopy = 1u << 9;
inline constexpr uint16_t kImplicitRoutine = 1u << 10;
inline constexpr uint16_t kUnitBlock = 1u << 11;
inline constexpr uint16_t kSystemCreated = 1u << 12;
inline constexpr uint16_t kExplicitValue = 1u << 13;  // an enumeration value written with "= value"
}  // namespace sym_flag

// The kind comes first so that the name fills the gap after it.
struct SymData {
  SymKind kind;
  SymName name;
  Visibility visibility = Visibility::Public;
  uint16_t flags = 0;
  Ty ty;
  Sym parent;
  friend bool operator==(const SymData&, const SymData&) = default;
};
// A million of them over a large tree: with the 16-byte tracked header a
// record takes 56 bytes of its table's slab.
static_assert(sizeof(SymData) <= 40, "symbol fields grew");

// The shape comes first so that the ids fill no padding around it.
struct TyRecord {
  TyData data;
  Sym sym;
  Ty container;
  friend bool operator==(const TyRecord&, const TyRecord&) = default;
};
// With the 16-byte tracked header a record takes 56 bytes of its table's slab.
static_assert(sizeof(TyRecord) <= 40, "type fields grew");

// ObjectDef flag bits.
namespace object_flag {
inline constexpr uint8_t kAbstract = 1u << 0;
inline constexpr uint8_t kSealed = 1u << 1;
inline constexpr uint8_t kMethodReference = 1u << 2;
}  // namespace object_flag

struct MethodResolution {
  Ty interface_ty;
  wisp::WispText interface_member;
  wisp::WispText implementing_routine;
  // Names compare ignoring ASCII case.
  friend bool operator==(const MethodResolution& a, const MethodResolution& b);
};

struct ObjectDefData {
  ObjectKind kind = ObjectKind::Class;
  uint8_t flags = 0;
  Ty ancestor;
  Ty helper_target;
  std::vector<Ty> interfaces;
  SymTable members;
  Sym default_property;
  std::vector<MethodResolution> method_resolutions;
  // The interfaces its properties implement by delegation (`implements`),
  // in declaration order: their members are the delegate's, not this
  // type's own.
  std::vector<Ty> delegated_interfaces;
  uint8_t type_arg_offset = 0;
  friend bool operator==(const ObjectDefData&, const ObjectDefData&) = default;
};

// ProcDef directive bits.
namespace proc_directive {
inline constexpr uint16_t kOfObject = 1u << 0;
inline constexpr uint16_t kOverload = 1u << 1;
inline constexpr uint16_t kVirtual = 1u << 2;
inline constexpr uint16_t kDynamic = 1u << 3;
inline constexpr uint16_t kVarargs = 1u << 4;
inline constexpr uint16_t kAbstract = 1u << 5;
inline constexpr uint16_t kFinal = 1u << 6;
inline constexpr uint16_t kOverride = 1u << 7;
inline constexpr uint16_t kIndexedProperty = 1u << 8;
inline constexpr uint16_t kNoReturn = 1u << 10;
}  // namespace proc_directive

// Accepted argument counts, both ends inclusive.
struct ArityBounds {
  uint8_t min = 0;
  uint8_t max = 0;
  friend bool operator==(const ArityBounds&, const ArityBounds&) = default;
};

// The list first and the small fields after it: 40 bytes, no padding.
struct ProcDefData {
  std::vector<Sym> params;
  Ty result;
  uint16_t directives = 0;
  ArityBounds arity;
  MethodKind kind = MethodKind::Procedure;
  CallingConvention convention = CallingConvention::Register;
  uint8_t type_arg_offset = 0;
  friend bool operator==(const ProcDefData&, const ProcDefData&) = default;
};
static_assert(sizeof(ProcDefData) <= 40, "routine fields grew");

struct EnumDefData {
  SymTable members;
  std::optional<bool> scoped;
  friend bool operator==(const EnumDefData&, const EnumDefData&) = default;
};

struct GenericInstanceData {
  Ty generic;
  TypeArgs args;
  friend bool operator==(const GenericInstanceData&, const GenericInstanceData&) = default;
};

}  // namespace korvex::types
