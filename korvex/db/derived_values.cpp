/*
 * Decides whether a recomputed query value counts as changed, with the parse output's equality
 * built from the smaller ones here. A field that a comparison leaves out can change without being
 * noticed, so a new field in a type compared member by member needs a test here.
 */
#include "korvex/db/derived_values.h"

#include <algorithm>

#include "korvex/db/front_end.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"

namespace korvex::db {

// WispText and IndexMap keys compare byte for byte, so plain equality of
// names, name lists and name maps is already exact.

bool eq_line_map(const source::LineMap& a, const source::LineMap& b) {
  // Lengths count too: a list that is only the beginning of the other is unequal.
  return std::ranges::equal(a.starts(), b.starts());
}

bool eq_source_map(const std::optional<source::SourceMap>& a, const std::optional<source::SourceMap>& b) {
  return source_maps_equal(a, b);
}

bool eq_compiler_options(const options::CompilerOptions& a, const options::CompilerOptions& b) {
  if (a.version != b.version || a.platform != b.platform) return false;
#define KORVEX_DB_CMP(f) \
  if (a.f != b.f) return false;
  // Expands to one early return per switch in the options list, so a switch added there is
  // compared without a change here.
  KORVEX_OPTIONS_SWITCHES(KORVEX_DB_CMP)
#undef KORVEX_DB_CMP
  if (a.align != b.align || a.min_enum_size != b.min_enum_size || a.app_type != b.app_type) return false;
  return a.conditional_defines == b.conditional_defines && a.unit_scopes == b.unit_scopes &&
         a.unit_search_paths == b.unit_search_paths && a.library_paths == b.library_paths &&
         a.browsing_paths == b.browsing_paths && a.unit_aliases == b.unit_aliases && a.use_packages == b.use_packages;
}

bool eq_name_index(const NameIndex& a, const NameIndex& b) { return a == b; }

bool eq_project_info(const ProjectInfo& a, const ProjectInfo& b) { return a == b; }

bool eq_parse_state_value(const ParseOutput& a, const ParseOutput& b) {
  // Sharing one saved state, or having none on both sides, passes without the deep comparison; a
  // state on one side only is a change.
  if (a.saved != b.saved && (!a.saved || !b.saved || !a.saved->equals(*b.saved))) return false;
  return eq_source_map(a.source_map, b.source_map) && eq_compiler_options(a.options, b.options) &&
         eq_project_info(a.project_info, b.project_info) && a.mode == b.mode;
}

bool eq_syntax_tree(const std::optional<syntax::SyntaxTree>& a, const std::optional<syntax::SyntaxTree>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both or neither hold a tree at this point, so testing a is enough before dereferencing both.
  return !a || *a == *b;
}

}  // namespace korvex::db
