#pragma once
// The analyser's live code-insight record: what a code-insight stop leaves
// behind for code insight to answer from.

#include <optional>
#include <string>

#include "korvex/parser/completion_kind.h"
#include "korvex/source/qualified_ident.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

struct KibitzContext {
  CompletionKind completion_kind = completion::None{};
  std::string qualified_ident_prefix;  // the dotted part typed before the cursor
  types::Sym sym;
  types::Ty expr_ty;
  types::Ty container;
  types::Sym declaring_type;  // the type symbol whose definition holds the cursor
  bool in_method_impl = false;
  std::optional<source::QualifiedIdent> main_used_unit;
};

}  // namespace korvex::parser
