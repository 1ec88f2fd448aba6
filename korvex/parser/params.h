#pragma once
// Formal parameter lists: "(" group { ";" group } ")", where a group is
// attributes, a modifier, names, an optional type and an optional default.
// The readers declare nothing; the routine and property readers hand the
// records to the analyser.

#include <vector>

#include "korvex/lexer/token_kind.h"
#include "korvex/parser/decl_records.h"

namespace korvex::parser {

class Parser;

std::vector<FormalParam> parse_formal_params(Parser& p);
// One group up to `terminator` (CloseParen for routines, CloseBracket for
// property index parameters); appends one record per name.
void parse_param_group(Parser& p, std::vector<FormalParam>& out, lexer::TokenKind::Kind terminator);

}  // namespace korvex::parser
