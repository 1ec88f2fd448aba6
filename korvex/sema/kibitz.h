#pragma once
// The analyser's code-insight record and what a parse stopped at the cursor
// hands back.

#include <cstdint>
#include <vector>

#include "korvex/parser/kibitz_context.h"
#include "korvex/parser/parse_mode.h"
#include "korvex/types/ids.h"
#include "korvex/types/scopes.h"

namespace korvex::sema {

// The parser and the analyser share one code-insight record: the parser
// writes most of it, the analyser fills `sym` and `main_used_unit` from
// names holding the cursor.
using KibitzMode = parser::KibitzMode;
using KibitzContext = parser::KibitzContext;

struct KibitzResult {
  KibitzMode mode = KibitzMode::Hover;
  types::Unit unit;
  std::vector<types::SemaScope> scopes;
  uint32_t current_scope = 0;  // the number of scopes: the top scope's id
  KibitzContext context;
};

}  // namespace korvex::sema
