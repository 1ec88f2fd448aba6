#pragma once
// Steps every declaration reader shares: the hint directives after a
// declaration and the closing step that records its location.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/token.h"
#include "korvex/source/source_pos.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

class Parser;

// The flag number of the hint directive at the current token (consumed,
// with the message string of `deprecated`), or none.
std::optional<uint8_t> parse_hint_directive(Parser& p);
// All hint directives in a row, as flag bits.
uint16_t parse_hint_directives(Parser& p);
// Flags the symbol with hint directives just read; with `deprecated`, its
// message (when it had one) is kept as the declaration's text.
void apply_hint_directives(Parser& p, types::Sym sym, uint16_t hints);

// The source text from the token `first` up to `end` (the start of the
// token after the construct) as a declaration shows it: see written_form.
// Empty when the text does not lie in one file.
std::string written_text(Parser& p, const Token& first, source::SourcePos end);
// Comments dropped, each run of blanks and line ends one space, none at
// the ends; empty when the text holds a compiler directive (what it says
// depends on the defines) or is longer than a declaration shows.
std::string written_form(std::string_view text);

// The ";" that ends a declaration: consumed and its position returned;
// the code-insight marker stops the parse; anything else is one E2029 and 0.
source::SourcePos expect_decl_terminator(Parser& p);
// Whether the current token closes a field list, so that the last field
// needs no ";".
bool at_field_list_end(const Parser& p);

// Whether the current token begins a routine declaration (`procedure` or
// `function` followed by a name, `constructor`, `destructor`, `class`
// before one of these) or the next part of a unit (`implementation`,
// `initialization`). None of these may stand inside a statement or an
// expression, so a body that meets one lacks its `end`: statement readers
// stop there, and the declaration readers go on from it.
bool at_routine_declaration(Parser& p);

// Records the declaration's location (to just past `terminator`, the
// position of its ";", or to the current token when 0), closes its node and
// stops a code-insight parse at its target.
void finish_decl(Parser& p, Checkpoint* node, types::Sym sym, source::SourcePos start,
                 source::SourcePos terminator, source::SourcePos name_start, uint32_t name_len);

}  // namespace korvex::parser
