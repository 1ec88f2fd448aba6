/*
 * Appends the text of a ConstValue to a string owned by the caller, in a display form and a debug
 * form. Both choose by kind and share the same routine for reals, but string payloads go to
 * different writers. Existing content of the output is kept, so a longer text can be built up in
 * pieces.
 */
#include "korvex/utils/const_value_format.h"

#include <charconv>
#include <cmath>

#include "korvex/utils/quoted_text.h"
#include "korvex/utils/string_literal.h"

namespace korvex::utils {

void write_real(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation of the largest double has 309 integer digits.
  char buf[400];
  // Without a precision, to_chars picks the fewest digits that restore the same double. Fixed
  // notation writes 1e21 as 22 digits, and 2.0 as "2" with no decimal point.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  // Tiny values need the most room: 5e-324 takes 326 characters, which still fits the buffer.
  if (ec == std::errc()) out.append(buf, end);
}

void write_display(std::string& out, const ConstValue& value) {
  switch (value.kind()) {
    case ConstKind::Error: out += "ERROR"; break;
    case ConstKind::Boolean: out += value.as_boolean() ? "True" : "False"; break;
    case ConstKind::Integer: fmt::format_to(std::back_inserter(out), "{}", value.as_integer()); break;
    case ConstKind::Int64: fmt::format_to(std::back_inserter(out), "{}", value.as_int64()); break;
    case ConstKind::Extended: write_real(out, value.as_extended()); break;
    case ConstKind::String: write_string_literal(value.as_string(), out); break;
  }
}

void write_debug(std::string& out, const ConstValue& value) {
  switch (value.kind()) {
    case ConstKind::Error: out += "Error"; break;
    case ConstKind::Boolean: out += value.as_boolean() ? "Boolean(true)" : "Boolean(false)"; break;
    case ConstKind::Integer: fmt::format_to(std::back_inserter(out), "Integer({})", value.as_integer()); break;
    case ConstKind::Int64: fmt::format_to(std::back_inserter(out), "Int64({})", value.as_int64()); break;
    case ConstKind::Extended:
      out += "Extended(";
      write_real(out, value.as_extended());
      out += ")";
      break;
    case ConstKind::String:
      out += "String(";
      write_quoted_text(out, value.as_string());
      out += ")";
      break;
  }
}

}  // namespace korvex::utils
