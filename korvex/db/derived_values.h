#pragma once
// Values of the derived queries whose computing layers have not landed yet,
// in the shapes their memos hold, and the equalities that decide
// backdating. Every equality here is exact: a name or path whose letter
// case changed is a changed value, even where lookups ignore case.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "korvex/db/ids.h"
#include "korvex/db/relation_values.h"
#include "korvex/options/compiler_options.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_map.h"
#include "korvex/syntax/syntax_tree.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

struct NameIndex;
struct ProjectInfo;
struct ParseOutput;

using IdMap = absl::flat_hash_map<uint32_t, uint32_t>;

// ---- equalities for backdating ----

template <class T>
bool eq_value(const T& a, const T& b) {
  return a == b;
}
bool eq_line_map(const source::LineMap& a, const source::LineMap& b);
bool eq_source_map(const std::optional<source::SourceMap>& a, const std::optional<source::SourceMap>& b);
// Field by field, names and paths byte for byte.
bool eq_compiler_options(const options::CompilerOptions& a, const options::CompilerOptions& b);
bool eq_name_index(const NameIndex& a, const NameIndex& b);
bool eq_project_info(const ProjectInfo& a, const ProjectInfo& b);
struct ParseOutput;
bool eq_parse_state_value(const ParseOutput& a, const ParseOutput& b);
bool eq_syntax_tree(const std::optional<syntax::SyntaxTree>& a, const std::optional<syntax::SyntaxTree>& b);

}  // namespace korvex::db
