#pragma once
// The records the declaration readers hand to the analyser: formal
// parameters, type-parameter groups and routine signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/parser/expr_value.h"
#include "korvex/parser/names.h"
#include "korvex/source/source_pos.h"
#include "korvex/types/attribute.h"
#include "korvex/types/enums.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

// One parameter name with its group's modifier, type and default.
struct FormalParam {
  types::AttributeList attrs;  // the group's (first name only), then the name's own
  std::optional<ExprValue> default_value;
  std::string default_text;  // the default as written (empty: none, or not one text)
  Ident name;
  types::Ty ty;  // 0 until the group's type is read
  types::ParamModifier modifier = types::ParamModifier::None;
};
using ParamDecl = FormalParam;

struct TypeParamName {
  types::AttributeList attrs;
  Ident name;
};

// Keyword positions are 0 when the keyword is absent.
struct TypeParamConstraints {
  std::vector<types::Ty> types;
  source::SourcePos class_pos = 0;
  source::SourcePos constructor_pos = 0;
  source::SourcePos record_pos = 0;
  source::SourcePos interface_pos = 0;
  source::SourcePos unmanaged_pos = 0;
  source::SourcePos nonnull_pos = 0;
};

struct TypeParamGroup {
  std::vector<TypeParamName> names;
  std::optional<TypeParamConstraints> constraints;  // for every name of the group
};

// The generic arity: the names over all groups.
inline uint32_t type_param_count(const std::vector<TypeParamGroup>& groups) {
  uint32_t n = 0;
  for (const auto& g : groups) n += static_cast<uint32_t>(g.names.size());
  return n;
}

enum class SignatureKind : uint8_t { Routine, Method, ProcType, MethodRef, AnonMethod };

// Bits of RoutineSignature::directives.
namespace routine_bit {
inline constexpr uint16_t kOfObject = 1u << 0;
inline constexpr uint16_t kOverload = 1u << 1;
inline constexpr uint16_t kVirtual = 1u << 2;
inline constexpr uint16_t kDynamic = 1u << 3;  // also `message`
inline constexpr uint16_t kVarArgs = 1u << 4;
inline constexpr uint16_t kAbstract = 1u << 5;
inline constexpr uint16_t kFinal = 1u << 6;
inline constexpr uint16_t kOverride = 1u << 7;
inline constexpr uint16_t kNoReturn = 1u << 10;
}  // namespace routine_bit

// Bits of RoutineSignature::end_flags.
namespace sig_end {
inline constexpr uint8_t kNoBody = 1;          // `forward` or `external`
inline constexpr uint8_t kSemicolonTaken = 2;  // a ";" was consumed before a directive
}  // namespace sig_end

struct RoutineSignature {
  std::optional<std::vector<FormalParam>> params;  // none without a parenthesised list
  types::Ty result;                                // 0: none
  uint16_t directives = 0;
  uint16_t hints = 0;
  std::string deprecation;  // the message of `deprecated`, when it has one
  types::CallingConvention convention = types::CallingConvention::Register;
  uint8_t kind = 0;  // the caller's routine-kind byte
  uint8_t end_flags = 0;
};

}  // namespace korvex::parser
