#pragma once
// Statements of routine bodies, main blocks and initialization and
// finalization sections. Bodies are skimmed (matched from `begin` to its
// `end` without being parsed) unless the parse asks for them.

namespace korvex::parser {

class Parser;

// One statement; the empty statement consumes nothing.
void parse_statement(Parser& p);
// Statements separated by ";" until one is not followed by ";".
void parse_statement_list(Parser& p);
// `begin` ... `end`, skimmed when the parse mode says so.
void parse_compound_statement(Parser& p);
// `asm` ... `end`, read in the assembler lexer mode.
void parse_asm_block(Parser& p);
// The block hook: a compound statement or an asm block.
void parse_main_block(Parser& p);

}  // namespace korvex::parser
