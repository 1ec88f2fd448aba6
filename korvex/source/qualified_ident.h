#pragma once
// A possibly dotted name as the parser read it.

#include "korvex/source/source_pos.h"
#include "wisp-text/wisp_text.h"

namespace korvex::source {

struct QualifiedIdent {
  // The parts joined with "." (escaped parts without their "&"); empty when
  // no name could be read.
  wisp::WispText value_text;
  // First part's start to last part's end; for a missing name both are the
  // start of the token that stood there.
  SourceRange range;
  // The code-insight cursor marker directly followed one of the parts.
  bool kibitz = false;

  static QualifiedIdent missing_at(SourcePos token_start) { return {wisp::WispText(), {token_start, token_start}, false}; }

  friend bool operator==(const QualifiedIdent&, const QualifiedIdent&) = default;
};

}  // namespace korvex::source
