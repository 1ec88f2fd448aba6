#pragma once
// Display ("{}") and debug ("{:?}") forms of ConstValue.
//   Display: ERROR, True, -5, 2.5, NaN, inf, 'It''s'#$0D
//   Debug:   Error, Boolean(true), Integer(-5), Extended(2.5), String("a\n")

#include <fmt/format.h>

#include <string>

#include "korvex/utils/const_value.h"

namespace korvex::utils {

void write_display(std::string& out, const ConstValue& value);
void write_debug(std::string& out, const ConstValue& value);
// Shortest text that reads back to the same real, never with an exponent.
void write_real(std::string& out, double value);

}  // namespace korvex::utils

template <>
struct fmt::formatter<korvex::utils::ConstValue> {
  bool debug = false;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid format for ConstValue");
    return it;
  }

  template <class Ctx>
  auto format(const korvex::utils::ConstValue& value, Ctx& ctx) const {
    std::string text;
    if (debug)
      korvex::utils::write_debug(text, value);
    else
      korvex::utils::write_display(text, value);
    return fmt::format_to(ctx.out(), "{}", text);
  }
};
