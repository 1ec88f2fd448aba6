/*
 * The numeric value of a class doubles as its bit position in a set, so a membership test is one
 * shift and mask, and two sets compare as plain integers.
 */
#pragma once
// TypeClass: the coarse class of a type, and sets of them as 32-bit masks.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace korvex::types {

enum class TypeClass : uint8_t {
  Void, Bool, Char, WChar, Enum, Int, Pointer, DynArray, Instance, ClassRef, Procedure, Long, Real, Set,
  String, LString, WString, UString, Interface, Array, Record, Object, Variant, File, Text, Helper,
  GenParam, GenInst,
};
// Must equal the number of enumerators above, since loops over all classes end here, and may not
// pass 32, the width of the mask.
inline constexpr uint8_t kTypeClassCount = 28;

std::string_view type_class_name(TypeClass c);

class TypeClassSet {
 public:
  constexpr TypeClassSet() = default;
  // Takes the mask as given: bits 28 to 31 name no class but still count in empty() and ==.
  constexpr explicit TypeClassSet(uint32_t bits) : bits_(bits) {}
  constexpr TypeClassSet(std::initializer_list<TypeClass> classes) {
    for (TypeClass c : classes) insert(c);
  }
  constexpr void insert(TypeClass c) { bits_ |= 1u << static_cast<uint8_t>(c); }
  constexpr bool contains(TypeClass c) const { return (bits_ >> static_cast<uint8_t>(c)) & 1u; }
  constexpr uint32_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TypeClassSet, TypeClassSet) = default;

 private:
  uint32_t bits_ = 0;
};

}  // namespace korvex::types
