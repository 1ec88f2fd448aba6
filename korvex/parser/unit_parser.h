#pragma once
// The outer structure of a source file, read in two passes: the head (the
// header, uses/requires/contains clauses and a unit's interface) and the
// body, which resumes from the head's saved state and reads the rest.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/parse_output.h"
#include "korvex/syntax/syntax_tree.h"

namespace korvex::parser {

class Parser;

// The head. Reads the first token itself.
void parse_source_file(Parser& p, SourceKind kind);
// The body; the finished tree of the whole file when one is built and the
// parse is no code-insight parse. A code-insight parse always ends by
// unwinding at its cursor.
std::optional<syntax::SyntaxTree> parse_implementation(Parser& p, SourceKind kind);

void parse_uses_clause(Parser& p, UnitRefContext context);
void parse_uses_entry(Parser& p, UnitRefContext context);
std::optional<std::string> parse_in_clause(Parser& p);
void parse_program_params(Parser& p);
void parse_requires_clause(Parser& p);
void parse_requires_entry(Parser& p);
void parse_contains_clause(Parser& p);
void parse_unit_end(Parser& p, bool is_program);
void parse_finalization(Parser& p);

// "interface uses", "implementation uses", "uses", "contains".
std::string_view uses_label(UnitRefContext context);

}  // namespace korvex::parser
