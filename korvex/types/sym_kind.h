/*
 * Describes what a symbol is as one alternative of a variant, carrying just the data that kind
 * needs. The alternative's position doubles as a number that other code switches on, so order is
 * part of the contract, and the static asserts pin selected positions, the count and the size. The
 * defaulted comparisons let two kinds be compared as a whole, payload included. The kind_is_
 * helpers test the alternative, and some look further into the method kind.
 */
#pragma once
// SymKind: what a symbol is, with its payload. The variant index is the
// kind's fixed number.

#include <cstdint>
#include <type_traits>
#include <variant>

#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "korvex/utils/const_value.h"
#include "support/core/boxed.h"

namespace korvex::types {

namespace sym_kind {
// Without members the defaulted comparison is true, so two of these are equal whenever the variant
// indexes agree.
struct Var {
  friend bool operator==(const Var&, const Var&) = default;
};
// Constants are boxed: every symbol record has room for the largest kind, and
// inline they would make each of them 48 bytes larger.
struct Constant {
  support::Boxed<utils::ConstValue> value;
  friend bool operator==(const Constant&, const Constant&) = default;
};
struct TypedConstant {
  friend bool operator==(const TypedConstant&, const TypedConstant&) = default;
};
struct Field {
  bool is_class = false;  // a `class var`
  friend bool operator==(const Field&, const Field&) = default;
};
struct Method {
  MethodKind kind = MethodKind::Procedure;
  // Links a newer declaration to the one before it; it is filled in after creation through
  // sym::set_next_overload.
  Sym next_overload;  // 0 = end of chain
  friend bool operator==(const Method&, const Method&) = default;
};
struct Property {
  bool is_class = false;
  Sym next_overload;
  friend bool operator==(const Property&, const Property&) = default;
};
struct Type {
  friend bool operator==(const Type&, const Type&) = default;
};
struct Param {
  ParamModifier modifier = ParamModifier::None;
  // Empty means the parameter has no default. It is boxed for the same reason as the constants.
  support::BoxedOptional<utils::ConstValue> default_value;
  friend bool operator==(const Param&, const Param&) = default;
};
struct TypeParam {
  // Counts from 0 within the parameter list.
  uint8_t ordinal = 0;
  friend bool operator==(const TypeParam&, const TypeParam&) = default;
};
struct ThreadVar {
  friend bool operator==(const ThreadVar&, const ThreadVar&) = default;
};
struct ResourceString {
  support::Boxed<utils::ConstValue> value;
  friend bool operator==(const ResourceString&, const ResourceString&) = default;
};
struct Label {
  friend bool operator==(const Label&, const Label&) = default;
};
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};
struct Namespace {
  friend bool operator==(const Namespace&, const Namespace&) = default;
};
struct Error {
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace sym_kind

using SymKind = std::variant<sym_kind::Var, sym_kind::Constant, sym_kind::TypedConstant, sym_kind::Field,
                             sym_kind::Method, sym_kind::Property, sym_kind::Type, sym_kind::Param,
                             sym_kind::TypeParam, sym_kind::ThreadVar, sym_kind::ResourceString, sym_kind::Label,
                             sym_kind::Unit, sym_kind::Namespace, sym_kind::Error>;

// Inserting an alternative before Method would shift it to 5, and code that switches on index 4
// would treat another kind as a method. Only the places named here are checked, so the order
// between them has to be kept by hand.
static_assert(std::is_same_v<std::variant_alternative_t<4, SymKind>, sym_kind::Method>);
static_assert(std::is_same_v<std::variant_alternative_t<7, SymKind>, sym_kind::Param>);
static_assert(std::is_same_v<std::variant_alternative_t<12, SymKind>, sym_kind::Unit>);
static_assert(std::is_same_v<std::variant_alternative_t<14, SymKind>, sym_kind::Error>);
static_assert(std::variant_size_v<SymKind> == 15);
// Symbols are the most numerous records: keep the kind at three words.
static_assert(sizeof(SymKind) <= 24, "a symbol kind grew: box its payload");

// Kind tests.
inline bool kind_is_unit(const SymKind& k) { return std::holds_alternative<sym_kind::Unit>(k); }
inline bool kind_is_type(const SymKind& k) { return std::holds_alternative<sym_kind::Type>(k); }
inline bool kind_is_method(const SymKind& k) { return std::holds_alternative<sym_kind::Method>(k); }
inline bool kind_is_property(const SymKind& k) { return std::holds_alternative<sym_kind::Property>(k); }
inline bool kind_is_constructor(const SymKind& k) {
  auto* m = std::get_if<sym_kind::Method>(&k);
  // A class constructor has its own MethodKind and answers false here.
  return m && m->kind == MethodKind::Constructor;
}
inline bool kind_is_class_operator(const SymKind& k) {
  auto* m = std::get_if<sym_kind::Method>(&k);
  return m && m->kind == MethodKind::ClassOperator;
}
// The kinds that may qualify another name.
inline bool kind_is_type_or_scope(const SymKind& k) {
  return std::holds_alternative<sym_kind::Type>(k) || std::holds_alternative<sym_kind::TypeParam>(k) ||
         std::holds_alternative<sym_kind::Unit>(k) || std::holds_alternative<sym_kind::Namespace>(k);
}

}  // namespace korvex::types
