#pragma once
// Debug form of CompilerOptions: the record name and every field by name,
// texts quoted with backslashes and quotes escaped.

#include <string>

#include <fmt/core.h>

#include "korvex/options/compiler_options.h"

namespace korvex::options {

std::string debug_string(const CompilerOptions& o);
// A text as the debug form quotes it: "C:\\x".
std::string debug_quoted(std::string_view text);

}  // namespace korvex::options

template <>
struct fmt::formatter<korvex::options::CompilerOptions> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const korvex::options::CompilerOptions& o, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", korvex::options::debug_string(o));
  }
};
