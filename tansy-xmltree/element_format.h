#pragma once
// fmt support for the debug forms of elements and nodes ("{}" and "{:?}").

#include <algorithm>
#include <string>

#include <fmt/core.h>

#include "tansy-xmltree/element.h"

namespace tansy {

struct DebugFormatter {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') ++it;
    return it;
  }
  template <class T, class Ctx>
  auto format(const T& value, Ctx& ctx) const {
    std::string s = debug_string(value);
    return std::copy(s.begin(), s.end(), ctx.out());
  }
};

}  // namespace tansy

template <>
struct fmt::formatter<tansy::Element> : tansy::DebugFormatter {};
template <>
struct fmt::formatter<tansy::Node> : tansy::DebugFormatter {};
