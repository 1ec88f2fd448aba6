#pragma once
// The analyser's code-insight record and what a parse stopped at the cursor
// hands back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/source/qualified_ident.h"
#include "korvex/types/ids.h"
#include "korvex/types/scopes.h"

namespace korvex::sema {

enum class KibitzMode : uint8_t { Hover, Definition, TypeDefinition, Implementation, TypeHierarchy, Completion, Signature };

// What the code-insight cursor sits on. The parser writes most of it; the
// analyser fills `sym` and `main_used_unit` from names holding the cursor.
struct KibitzContext {
  std::optional<source::QualifiedIdent> main_used_unit;
  std::optional<std::string> qualified_ident_prefix;
  types::Ty declaring_type;
  types::Sym sym;
  types::Ty expr_ty;
  types::Ty container;
  bool in_method_impl = false;
};

struct KibitzResult {
  KibitzMode mode = KibitzMode::Hover;
  types::Unit unit;
  std::vector<types::SemaScope> scopes;
  uint32_t current_scope = 0;  // the number of scopes: the top scope's id
  KibitzContext context;
};

}  // namespace korvex::sema
