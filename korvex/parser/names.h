#pragma once
// Names: one identifier, or a dotted name such as System.Generics.Collections.
// Both tell whether the code-insight marker stands directly behind the name;
// neither declares or looks up anything.

#include <cstdint>

#include "korvex/parser/completion_kind.h"
#include "korvex/source/qualified_ident.h"
#include "korvex/source/source_pos.h"
#include "wisp-text/wisp_text.h"

namespace korvex::parser {

class Parser;

struct Ident {
  wisp::WispText text;  // as written; an escaped identifier without its "&"
  source::SourcePos start = 0;
  uint32_t len = 0;
  bool kibitz = false;  // the code-insight marker follows with no gap
  friend bool operator==(const Ident&, const Ident&) = default;
};

// Which tokens count as an identifier.
enum class IdentClass : uint8_t {
  Plain,         // Ident, EscapedIdent, Directive
  AnyWord,       // and every reserved word
  Label,         // and integer literals
  OperatorName,  // and `in`
};

// Reads one identifier of the class. On a token that does not fit: one E2029,
// nothing consumed, an empty Ident at the token's start.
Ident parse_ident(Parser& p, IdentClass cls);

// Reads a dotted name; a completion parse stopping inside it reports
// `completion` (and records the part typed before the cursor).
source::QualifiedIdent parse_qualified_ident(Parser& p, const CompletionKind& completion);

// Drops the code-insight marker behind a name and reads on as if it were
// not there.
void skip_kibitz_marker(Parser& p);

}  // namespace korvex::parser
