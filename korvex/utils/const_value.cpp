/*
 * Folds the operators of constant expressions over ConstValue, and compares and converts such
 * values. Most binary operators pass generic lambdas to shared templates, which check the operand
 * kinds, pick the result kind and run the matching lambda. Operands of an unsuitable kind give an
 * Error value, and since Error is neither numeric, Boolean nor String, it carries on through the
 * enclosing operators. Only div and mod have nullopt as a further result, for integer operands
 * whose quotient cannot be computed.
 */
#include "korvex/utils/const_value.h"

#include <cmath>
#include <limits>

#include "korvex/utils/utf8.h"

namespace korvex::utils {
namespace {

// The value must be numeric: the default branch reads the double payload, and std::get throws for
// another kind. An Int64 beyond 2^53 in magnitude may be rounded.
double to_real(const ConstValue& v) {
  switch (v.kind()) {
    case ConstKind::Integer: return static_cast<double>(v.as_integer());
    case ConstKind::Int64: return static_cast<double>(v.as_int64());
    default: return v.as_extended();
  }
}

// The value must be integral. An Integer is sign-extended, so -1 stays -1 in 64 bits.
int64_t to_int64(const ConstValue& v) {
  return v.kind() == ConstKind::Integer ? int64_t{v.as_integer()} : v.as_int64();
}

// Applies the numeric result-kind table: 32-bit when both are Integer,
// 64-bit when both are integers, real otherwise. Integer operations get
// unsigned operands so that they wrap instead of overflowing.
template <class IntOp, class RealOp>
ConstValue numeric(const ConstValue& a, const ConstValue& b, IntOp int_op, RealOp real_op) {
  if (!a.is_numeric() || !b.is_numeric()) return ConstValue::error();
  // Integer 2147483647 + Integer 1 adds as unsigned to 0x80000000, and the cast back gives
  // -2147483648. If either operand is an Int64 the next branch runs instead and gives 2147483648.
  if (a.kind() == ConstKind::Integer && b.kind() == ConstKind::Integer)
    return ConstValue::integer(static_cast<int32_t>(
        int_op(static_cast<uint32_t>(a.as_integer()), static_cast<uint32_t>(b.as_integer()))));
  if (a.is_integral() && b.is_integral())
    return ConstValue::int64(
        static_cast<int64_t>(int_op(static_cast<uint64_t>(to_int64(a)), static_cast<uint64_t>(to_int64(b)))));
  return ConstValue::extended(real_op(to_real(a), to_real(b)));
}

template <class IntOp, class BoolOp>
ConstValue bitwise(const ConstValue& a, const ConstValue& b, IntOp int_op, BoolOp bool_op) {
  if (a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean)
    return ConstValue::boolean(bool_op(a.as_boolean(), b.as_boolean()));
  if (!a.is_integral() || !b.is_integral()) return ConstValue::error();
  // Both operands are integral by now, so numeric does not reach its real branch; the second
  // lambda only fills the parameter.
  return numeric(a, b, int_op, [](double, double) { return 0.0; });
}

// Truncating division or remainder with the guards of "div" and "mod".
template <class Op>
std::optional<ConstValue> divide_integers(const ConstValue& a, const ConstValue& b, Op op) {
  if (!a.is_integral() || !b.is_integral()) return ConstValue::error();
  if (a.kind() == ConstKind::Integer && b.kind() == ConstKind::Integer) {
    const int32_t l = a.as_integer(), r = b.as_integer();
    // The minimum divided by -1 is 2147483648, which int32_t cannot hold. C++ leaves both / and %
    // undefined for that pair and for a zero divisor, so this test must come before op.
    if (r == 0 || (l == std::numeric_limits<int32_t>::min() && r == -1)) return std::nullopt;
    return ConstValue::integer(op(l, r));
  }
  const int64_t l = to_int64(a), r = to_int64(b);
  // With mixed kinds the limit is that of 64 bits: Integer -2147483648 div Int64 -1 passes and
  // gives Int64 2147483648.
  if (r == 0 || (l == std::numeric_limits<int64_t>::min() && r == -1)) return std::nullopt;
  return ConstValue::int64(op(l, r));
}

template <class Op>
ConstValue shift(const ConstValue& a, const ConstValue& b, Op op) {
  if (!a.is_integral() || !b.is_integral()) return ConstValue::error();
  // A negative count becomes a large unsigned number whose low bits are then kept: -1 shifts an
  // Integer by 31 and an Int64 by 63. Without the masks a count of the full width or more would be
  // undefined. The result has the left operand's kind, whatever the kind of the count.
  const auto count = static_cast<uint64_t>(to_int64(b));
  if (a.kind() == ConstKind::Integer) return ConstValue::integer(op(a.as_integer(), static_cast<unsigned>(count & 31)));
  return ConstValue::int64(op(a.as_int64(), static_cast<unsigned>(count & 63)));
}

// Order of two reals in which NaN equals NaN and is above every number.
std::partial_ordering total_real_order(double l, double r) {
  const bool ln = std::isnan(l), rn = std::isnan(r);
  // The built-in <=> gives unordered as soon as one side is NaN, so NaN has to be settled before
  // it.
  if (ln || rn) {
    if (ln && rn) return std::partial_ordering::equivalent;
    return ln ? std::partial_ordering::greater : std::partial_ordering::less;
  }
  return l <=> r;
}

}  // namespace

bool ConstValue::equals(const ConstValue& a, const ConstValue& b) {
  if (a.is_numeric() && b.is_numeric()) {
    // Two integers are compared in 64 bits because doubles merge large neighbours. Against an
    // Extended that rounding does happen: Int64 9007199254740993 equals Extended 9007199254740992.
    if (a.is_integral() && b.is_integral()) return to_int64(a) == to_int64(b);
    const double l = to_real(a), r = to_real(b);
    return l == r || (std::isnan(l) && std::isnan(r));
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ConstKind::Error: return true;
    case ConstKind::Boolean: return a.as_boolean() == b.as_boolean();
    case ConstKind::String: return a.as_string() == b.as_string();
    default: return false;
  }
}

std::partial_ordering ConstValue::compare(const ConstValue& a, const ConstValue& b) {
  if (a.kind() == ConstKind::String && b.kind() == ConstKind::String) {
    // Byte-wise over the shorter length, then the shorter text is less.
    const int c = a.as_string().compare(b.as_string());
    return c < 0 ? std::partial_ordering::less : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
  }
  // Unordered does not imply unequal: two Errors, or two Booleans with the same value, are equal
  // under equals and still unordered here.
  if (!a.is_numeric() || !b.is_numeric()) return std::partial_ordering::unordered;
  if (a.is_integral() && b.is_integral()) return to_int64(a) <=> to_int64(b);
  if (a.kind() == ConstKind::Extended) return total_real_order(a.as_extended(), to_real(b));
  // Only an integral left and an Extended right get this far, so as_extended matches the kind.
  return to_real(a) <=> b.as_extended();
}

// Integers pass through without a range check. A string counts only when it is exactly one
// character that fits in 16 bits.
std::optional<int64_t> ConstValue::char_code() const {
  switch (kind()) {
    case ConstKind::Integer: return as_integer();
    case ConstKind::Int64: return as_int64();
    case ConstKind::String: {
      const std::string& s = as_string();
      if (s.empty()) return std::nullopt;
      const Utf8Step step = utf8_step(s, 0);
      // "A" gives 65; for "AB" the first step covers one byte of two, so the lengths differ and
      // there is no code.
      if (step.code == kInvalidCode || step.length != s.size() || step.code > 0xFFFF) return std::nullopt;
      return static_cast<int64_t>(step.code);
    }
    default: return std::nullopt;
  }
}

std::optional<int32_t> ConstValue::char_code_checked() const {
  const std::optional<int64_t> code = char_code();
  if (!code || *code < std::numeric_limits<int32_t>::min() || *code > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*code);
}

ConstValue ConstValue::not_(ConstValue v) {
  switch (v.kind()) {
    case ConstKind::Boolean: return boolean(!v.as_boolean());
    case ConstKind::Integer: return integer(~v.as_integer());
    case ConstKind::Int64: return int64(~v.as_int64());
    default: return error();
  }
}

ConstValue ConstValue::add(ConstValue a, ConstValue b) {
  if (a.kind() == ConstKind::String && b.kind() == ConstKind::String) {
    // The parameter a is this function's own copy, so its buffer can be moved out and extended
    // instead of allocating a new one.
    std::string text = std::get<5>(std::move(a.payload_));
    text += b.as_string();
    return string(std::move(text));
  }
  return numeric(a, b, [](auto l, auto r) { return l + r; }, [](double l, double r) { return l + r; });
}

ConstValue ConstValue::sub(ConstValue a, ConstValue b) {
  return numeric(a, b, [](auto l, auto r) { return l - r; }, [](double l, double r) { return l - r; });
}

ConstValue ConstValue::mul(ConstValue a, ConstValue b) {
  return numeric(a, b, [](auto l, auto r) { return l * r; }, [](double l, double r) { return l * r; });
}

ConstValue ConstValue::divide(ConstValue a, ConstValue b) {
  if (!a.is_numeric() || !b.is_numeric()) return error();
  // A zero divisor needs no guard here, as the division is done in double: 1 / 0 gives inf and 0 /
  // 0 gives NaN. Integer 7 / Integer 2 gives 3.5.
  return extended(to_real(a) / to_real(b));
}

std::optional<ConstValue> ConstValue::int_divide(ConstValue a, ConstValue b) {
  return divide_integers(a, b, [](auto l, auto r) { return l / r; });
}

// The remainder takes the sign of the left operand: -7 mod 2 is -1, matching -7 div 2 = -3.
std::optional<ConstValue> ConstValue::modulo(ConstValue a, ConstValue b) {
  return divide_integers(a, b, [](auto l, auto r) { return l % r; });
}

ConstValue ConstValue::bit_and(ConstValue a, ConstValue b) {
  return bitwise(a, b, [](auto l, auto r) { return l & r; }, [](bool l, bool r) { return l && r; });
}

ConstValue ConstValue::bit_or(ConstValue a, ConstValue b) {
  return bitwise(a, b, [](auto l, auto r) { return l | r; }, [](bool l, bool r) { return l || r; });
}

ConstValue ConstValue::bit_xor(ConstValue a, ConstValue b) {
  return bitwise(a, b, [](auto l, auto r) { return l ^ r; }, [](bool l, bool r) { return l != r; });
}

ConstValue ConstValue::shl(ConstValue a, ConstValue b) {
  return shift(a, b, [](auto l, unsigned n) {
    using S = decltype(l);
    using U = std::make_unsigned_t<S>;
    // Shifting the unsigned form drops the bits that leave the width, and the cast reads the top
    // bit as the sign: Integer 1 shl 31 gives -2147483648.
    return static_cast<S>(static_cast<U>(l) << n);
  });
}

ConstValue ConstValue::shr(ConstValue a, ConstValue b) {
  // Right shift of a negative value is arithmetic since C++20.
  return shift(a, b, [](auto l, unsigned n) { return static_cast<decltype(l)>(l >> n); });
}

}  // namespace korvex::utils
