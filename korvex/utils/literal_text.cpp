/*
 * Turns the spelling of integer, real and string literals into values, with nullopt for text
 * outside the accepted form. Integers are sent by their prefix to one of two digit parsers, which
 * also refuse values beyond 64 bits. Reals are first copied without separators into a clean buffer
 * for std::from_chars, and those out of range become an infinity or a zero. Strings are decoded
 * part by part into UTF-8.
 */
#include "korvex/utils/literal_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "korvex/utils/utf8.h"
#include "support/core/name_hash.h"

namespace korvex::utils {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of base 16 or 2, no separators; overflow past 64 bits is absent.
std::optional<uint64_t> parse_power_of_two(std::string_view digits, unsigned bits_per_digit) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  const int base = 1 << bits_per_digit;
  uint64_t value = 0;
  for (char c : digits) {
    const int d = hex_value(c);
    // hex_value knows all sixteen digits whatever the base, so the second test is what refuses a
    // "2" in a binary literal. An underscore gives -1 and is refused too.
    if (d < 0 || d >= base) return std::nullopt;
    // Looks at the top bits that the next shift would push out. In base 16 a value of
    // 0x1000000000000000 or more has no room for another digit, while leading zeros can go on
    // without limit.
    if (value >> (64 - bits_per_digit)) return std::nullopt;
    value = (value << bits_per_digit) | static_cast<uint64_t>(d);
  }
  return value;
}

// Decimal digits with "_" allowed only between two digits.
std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  size_t ndigits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      ++ndigits;
    } else if (c == '_') {
      // Refusing an underscore at either end first keeps the reads of text[i - 1] and text[i + 1]
      // in range. A neighbour may be another underscore, so "1__000" gives 1000.
      if (i == 0 || i + 1 == text.size()) return std::nullopt;
      if (!is_digit(text[i - 1]) && text[i - 1] != '_') return std::nullopt;
      if (!is_digit(text[i + 1]) && text[i + 1] != '_') return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // A run of underscores still needs digits on both of its ends.
  if (ndigits == 0 || text.front() == '_' || text.back() == '_') return std::nullopt;

  uint64_t value = 0;
  if (ndigits <= 16) {
    // 10^16 - 1 fits easily: no overflow checks needed.
    for (char c : text)
      if (c != '_') value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
  }
  for (char c : text) {
    if (c == '_') continue;
    uint64_t next = 0;
    // From 17 digits on, each step is checked. For 18446744073709551616 the product
    // 18446744073709551610 still fits, and adding the last 6 overflows, so the result is nullopt.
    if (__builtin_mul_overflow(value, uint64_t{10}, &next)) return std::nullopt;
    if (__builtin_add_overflow(next, static_cast<uint64_t>(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) { return support::names_equal(a, b); }

// Copies a run of digits with single separators between digits into `out`;
// returns the number of digits, or -1 when a separator is misplaced.
int take_digits(std::string_view text, size_t& pos, std::string& out) {
  int ndigits = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_digit(c)) {
      out.push_back(c);
      ++ndigits;
      ++pos;
    } else if (c == '_') {
      if (ndigits == 0) return -1;
      size_t end = pos;
      while (end < text.size() && text[end] == '_') ++end;
      // Here end is just past the whole run of underscores, so one check covers runs of any
      // length.
      if (end == text.size() || !is_digit(text[end])) return -1;
      pos = end;
    } else {
      break;
    }
  }
  return ndigits;
}

// Decimal exponent of the leading significant digit of a cleaned real text
// ("-12.5e3" gives 4), saturated; only its sign matters to the caller.
int64_t decimal_magnitude(std::string_view clean) {
  size_t pos = clean[0] == '-' ? 1 : 0;
  int64_t lead = 0;  // position of the first non-zero digit relative to the point
  bool seen = false, after_point = false;
  int64_t int_digits = 0, frac_zeros = 0;
  for (; pos < clean.size() && clean[pos] != 'e'; ++pos) {
    const char c = clean[pos];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!seen && c != '0') {
      seen = true;
      // In a fraction the place is known at once: 0.005 has two zeros after the point, so lead is
      // -3. In the integer part it depends on digits still to come, and 0 marks it as open.
      lead = after_point ? -(frac_zeros + 1) : 0;
    }
    if (after_point) {
      if (!seen) ++frac_zeros;
    } else if (seen) {
      ++int_digits;
    }
  }
  if (!seen) return -1;  // zero never overflows
  // A fraction gives -1 or less, so 0 can only be the open case; 125 has three integer digits and
  // gets 2.
  if (lead == 0) lead = int_digits - 1;
  int64_t exp = 0;
  if (pos < clean.size()) {
    ++pos;
    const bool neg = pos < clean.size() && clean[pos] == '-';
    if (pos < clean.size() && (clean[pos] == '-' || clean[pos] == '+')) ++pos;
    // The cap is applied after each digit, so the next multiplication by ten stays far inside 64
    // bits however long the exponent is.
    for (; pos < clean.size(); ++pos) exp = std::min<int64_t>(exp * 10 + (clean[pos] - '0'), int64_t{1} << 40);
    if (neg) exp = -exp;
  }
  return lead + exp;
}

}  // namespace

// The first character chooses the base: "$FF" gives 255, "%1010" gives 10 and "1_000" gives 1000.
// A prefix on its own gives nullopt, because the digit parsers refuse empty text.
std::optional<uint64_t> parse_int_literal_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  switch (text[0]) {
    case '$':
      return parse_power_of_two(text.substr(1), 4);
    case '%':
      return parse_power_of_two(text.substr(1), 1);
    case '&':
      return parse_decimal(text.substr(1));
    default:
      return parse_decimal(text);
  }
}

std::optional<double> parse_float_literal_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The named values must be tried before the digit scan, which would refuse their letters. The
  // sign is dropped for NaN but kept for infinity.
  if (equals_ascii_nocase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

  // Rebuild the number without separators, then let the exact converter read it.
  std::string clean;
  clean.reserve(text.size());
  // Only a minus is copied, since from_chars does not accept a leading plus. A plus in the
  // exponent is accepted and is copied as it stands.
  if (negative) clean.push_back('-');
  size_t pos = 0;
  if (take_digits(body, pos, clean) <= 0) return std::nullopt;
  if (pos < body.size() && body[pos] == '.') {
    clean.push_back('.');
    ++pos;
    if (take_digits(body, pos, clean) <= 0) return std::nullopt;
  }
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    clean.push_back('e');
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) clean.push_back(body[pos++]);
    if (take_digits(body, pos, clean) <= 0) return std::nullopt;
  }
  if (pos != body.size()) return std::nullopt;

  double value = 0;
  const char* first = clean.data();
  const char* last = clean.data() + clean.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // Out of range: the nearest real is an infinity or a zero.
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value unchanged in this case, so the direction comes from the text: 1e999
    // has magnitude 999 and becomes infinity, 1e-999 becomes zero. The sign is applied afterwards,
    // so "-1e-999" gives -0.0.
    value = decimal_magnitude(clean) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
  }
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

// Each round of the outer loop reads one part, a quoted run, a "#" code or a "^" character, and
// the parts join without any separator: 'a'#66'c' gives aBc. One malformed part discards the whole
// result.
std::optional<std::string> decode_string_literal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\'') {
      ++pos;
      for (;;) {
        const size_t quote = text.find('\'', pos);
        if (quote == std::string_view::npos) return std::nullopt;
        out.append(text.substr(pos, quote - pos));
        pos = quote + 1;
        // A doubled quote stands for one quote and the run goes on; a single one closes it. For
        // 'It''s' this appends It, then the quote, then s, and ends.
        if (pos < text.size() && text[pos] == '\'') {
          out.push_back('\'');
          ++pos;
          if (pos == text.size()) return std::nullopt;  // '' at the end opens no close
          continue;
        }
        break;
      }
    } else if (c == '#') {
      ++pos;
      const bool hex = pos < text.size() && text[pos] == '$';
      if (hex) ++pos;
      const size_t start = pos;
      while (pos < text.size() && (text[pos] == '_' || (hex ? hex_value(text[pos]) >= 0 : is_digit(text[pos]))))
        ++pos;
      if (pos == start) return std::nullopt;
      uint32_t code = 0;
      for (size_t i = start; i < pos; ++i) {
        if (text[i] == '_') return std::nullopt;
        code = hex ? code * 16 + static_cast<uint32_t>(hex_value(text[i]))
                   : code * 10 + static_cast<uint32_t>(text[i] - '0');
        // Testing after each digit means code is at most 0xFFFF before the next step, so the
        // multiplication cannot overflow 32 bits however many digits follow.
        if (code > 0xFFFF) return std::nullopt;
      }
      // Surrogates are not valid on their own in UTF-8, and each "#" part is encoded by itself, so
      // a character above 0xFFFF cannot be spelled as two codes.
      if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
      append_utf8(out, code);
    } else if (c == '^') {
      ++pos;
      if (pos == text.size()) return std::nullopt;
      unsigned char b = static_cast<unsigned char>(text[pos]);
      // A non-ASCII byte here leaves continuation bytes that begin no part.
      if (b >= 0x80) return std::nullopt;
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
      // Flipping bit 6 maps letters to control codes: "^M" and "^m" both give 77 ^ 64 = 13. Other
      // ASCII characters work the same way: "^@" gives 0 and "^?" gives 127.
      append_utf8(out, static_cast<char32_t>(b ^ 64));
      ++pos;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace korvex::utils
