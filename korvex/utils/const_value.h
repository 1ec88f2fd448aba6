#pragma once
// The value of a constant expression and the folding operation of each
// Object Pascal operator. Integer arithmetic wraps in its width; nothing
// here reports overflow. Display and debug forms: const_value_format.h.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace korvex::utils {

// Variant order; ConstValue::kind() equals the payload's index.
enum class ConstKind : uint8_t { Error, Boolean, Integer, Int64, Extended, String };

class ConstValue {
 public:
  using Payload = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string>;

  ConstValue() = default;  // Error
  static ConstValue error() { return ConstValue(); }
  static ConstValue boolean(bool v) { return ConstValue(std::in_place_index<1>, v); }
  static ConstValue integer(int32_t v) { return ConstValue(std::in_place_index<2>, v); }
  static ConstValue int64(int64_t v) { return ConstValue(std::in_place_index<3>, v); }
  static ConstValue extended(double v) { return ConstValue(std::in_place_index<4>, v); }
  static ConstValue string(std::string v) { return ConstValue(std::in_place_index<5>, std::move(v)); }

  ConstKind kind() const { return static_cast<ConstKind>(payload_.index()); }
  bool is_error() const { return kind() == ConstKind::Error; }
  bool is_integral() const { return kind() == ConstKind::Integer || kind() == ConstKind::Int64; }
  bool is_numeric() const { return is_integral() || kind() == ConstKind::Extended; }

  // Payload access; the kind must match.
  bool as_boolean() const { return std::get<1>(payload_); }
  int32_t as_integer() const { return std::get<2>(payload_); }
  int64_t as_int64() const { return std::get<3>(payload_); }
  double as_extended() const { return std::get<4>(payload_); }
  const std::string& as_string() const { return std::get<5>(payload_); }
  const Payload& payload() const { return payload_; }

  // Numeric equality across kinds; two NaNs are equal; Error equals Error.
  static bool equals(const ConstValue& a, const ConstValue& b);
  friend bool operator==(const ConstValue& a, const ConstValue& b) { return equals(a, b); }

  // Unordered when not comparable: Error, Boolean, String against
  // non-String, or an integer against a NaN on the right. With an Extended
  // on the left the order is total (NaN equals NaN, above every number).
  static std::partial_ordering compare(const ConstValue& a, const ConstValue& b);

  // The ordinal of a value that can stand for a character.
  std::optional<int64_t> char_code() const;
  // As char_code, but an Int64 only when it fits in 32 bits.
  std::optional<int32_t> char_code_checked() const;

  // `not` is a reserved word in C++.
  static ConstValue not_(ConstValue v);
  static ConstValue add(ConstValue a, ConstValue b);
  static ConstValue sub(ConstValue a, ConstValue b);
  static ConstValue mul(ConstValue a, ConstValue b);
  // "/": always Extended for numeric operands.
  static ConstValue divide(ConstValue a, ConstValue b);
  // "div" and "mod": nullopt for a zero divisor and for the minimum of the
  // left operand's kind divided by -1; Error for non-integer operands.
  static std::optional<ConstValue> int_divide(ConstValue a, ConstValue b);
  static std::optional<ConstValue> modulo(ConstValue a, ConstValue b);
  static ConstValue bit_and(ConstValue a, ConstValue b);
  static ConstValue bit_or(ConstValue a, ConstValue b);
  static ConstValue bit_xor(ConstValue a, ConstValue b);
  // The count is masked to the left operand's width; shr is arithmetic.
  static ConstValue shl(ConstValue a, ConstValue b);
  static ConstValue shr(ConstValue a, ConstValue b);

 private:
  template <size_t I, class T>
  ConstValue(std::in_place_index_t<I> i, T&& v) : payload_(i, std::forward<T>(v)) {}

  Payload payload_;
};

static_assert(std::variant_size_v<ConstValue::Payload> == 6);

}  // namespace korvex::utils
