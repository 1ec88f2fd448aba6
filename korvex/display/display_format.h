#pragma once
// Display forms ("{}") of the symbol texts: SymDisplay writes the parts its
// options select, DocumentationId the documentation id.

#include <fmt/core.h>

#include <string>

#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"

template <>
struct fmt::formatter<korvex::display::SymDisplay> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::display::SymDisplay& d, Ctx& ctx) const {
    std::string text;
    d.write(text);
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};

template <>
struct fmt::formatter<korvex::display::DocumentationId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::display::DocumentationId& d, Ctx& ctx) const {
    std::string text;
    korvex::display::write_documentation_id(*d.db, d.sym, text);
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
