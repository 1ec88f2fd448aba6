/*
 * Renders an options value as one string of "name: value" pairs in a fixed order, passing names
 * and paths through a shared quoting function. The switches come from the same macro list that
 * equality uses, so one added there appears here too, while the remaining fields are written out
 * by hand.
 */
#include "korvex/options/compiler_options_format.h"

#include <fmt/format.h>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"

namespace korvex::options {

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Everything else passes through byte by byte, so UTF-8 sequences stay intact and other
      // control characters are not escaped.
      default: out += c;
    }
  }
  out += '"';
  return out;
}

namespace {

// Serves both path and name lists, as long as the item converts explicitly to a string_view. An
// empty list gives "[]".
template <class List>
void list(std::string& out, const List& items) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(std::string_view(item));
  }
  out += ']';
}

}  // namespace

std::string debug_string(const CompilerOptions& o) {
  std::string out = "CompilerOptions { version: ";
  out += env::variant_name(o.version);
  out += ", platform: ";
  out += env::variant_name(o.platform);
  out += ", conditional_defines: ";
  list(out, o.conditional_defines);
  out += ", unit_search_paths: ";
  list(out, o.unit_search_paths);
  out += ", library_paths: ";
  list(out, o.library_paths);
  out += ", browsing_paths: ";
  list(out, o.browsing_paths);
  out += ", unit_aliases: {";
  bool first = true;
  for (const auto& e : o.unit_aliases) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(e.key.view());
    out += ": ";
    out += debug_quoted(e.value.view());
  }
  out += "}, unit_scopes: ";
  list(out, o.unit_scopes);
  out += ", use_packages: ";
  // Keeps an unset list, "None", distinct from an empty one, "Some([])".
  if (o.use_packages) {
    out += "Some(";
    list(out, *o.use_packages);
    out += ')';
  } else {
    out += "None";
  }
// The printed name is the field's own spelling without trailing underscores: for `inline_` the
// last other character is at index 5, so six characters remain, "inline". Inner underscores stay.
#define KORVEX_OPTIONS_FMT(f) \
  out += ", ";                \
  out += std::string_view(#f).substr(0, std::string_view(#f).find_last_not_of('_') + 1); \
  out += ": ";                \
  out += o.f ? "true" : "false";
  KORVEX_OPTIONS_SWITCHES(KORVEX_OPTIONS_FMT)
#undef KORVEX_OPTIONS_FMT
  out += fmt::format(", align: {}, min_enum_size: {}, app_type: {} }}", o.align, o.min_enum_size,
                     o.app_type == AppType::Gui ? "Gui" : "Console");
  return out;
}

}  // namespace korvex::options
