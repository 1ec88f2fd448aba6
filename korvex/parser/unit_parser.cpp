/*
 * Parses the outer frame of a source file and leaves declarations, statements and blocks to the
 * parser's hooks. parse_source_file picks a unit, program or package head by SourceKind and opens
 * the file node. parse_implementation must run after it on the restored state, reads the body up
 * to the final "." and closes that node. Each clause follows one pattern: open a node, note the
 * keyword token, read the entries, finish the node, then record the keyword's location. The shared
 * state lives in Parser: the current token, the optional tree, the semantic side reached through
 * sema(), and the parse mode that can end a code-insight parse early.
 */
#include "korvex/parser/unit_parser.h"

#include "korvex/parser/decl_common.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/utils/literal_text.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;

namespace {

bool is_program(SourceKind k) { return k == SourceKind::Program || k == SourceKind::Library; }

// Starts the file node without a checkpoint, because it stays open across both passes until
// parse_implementation calls finish_file_node. Without a tree builder nothing is opened.
void open_file_node(Parser& p, NodeKind kind) {
  if (syntax::TreeBuilder* t = p.tree()) t->start_node(kind);
}

// Takes a token copied before the parser moved past it, since p.token() is already a later token
// when callers get here. They call it only when the keyword was really present, so a missing one
// leaves no location.
void record_keyword(Parser& p, uint8_t kind, const Token& keyword, std::string_view label = {}) {
  p.sema().add_named_loc(NamedLocItem{kind, std::string(label), {}}, keyword.start, keyword.len);
}

// After a header whose name ran into the cursor, a code-insight parse ends
// there unless it only wants a hover text.
void stop_after_header(Parser& p, const source::QualifiedIdent& name) {
  if (name.kibitz && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) p.abort_at_kibitz();
}

// ";" at the end of a header: its position (0 when it is missing).
source::SourcePos expect_terminator(Parser& p) {
  // The position has to be read before expect moves on. Callers take 0 as "no semicolon" and
  // otherwise use the position plus one as the end of the header.
  const source::SourcePos term = p.at(TK::Semicolon) ? p.token().start : 0;
  p.expect(TK::Semicolon);
  return term;
}

// `interface` or `implementation` with its uses clause and declarations.
void parse_unit_section(Parser& p, UnitSection section) {
  const bool intf = section == UnitSection::Intf;
  const TK::Kind keyword = intf ? TK::Interface : TK::Implementation;
  Checkpoint cp = p.start_node(intf ? NodeKind::InterfaceSection : NodeKind::ImplementationSection);
  if (intf && p.completion_at_cursor()) p.stop_for_token(TK::Interface);
  // Both values are taken before expect, which changes the current token. When the keyword is
  // missing, the section is still parsed but no keyword location is recorded.
  const Token kw = p.token();
  const bool had = p.at(keyword);
  p.expect(keyword);
  if (p.at(TK::Uses)) parse_uses_clause(p, UnitRefContext{UnitRefContext::Unit, section});
  p.hooks().declarations(p, DeclContext{intf ? DeclContext::Interface : DeclContext::Implementation, {}});
  p.finish_node(cp);
  if (had) record_keyword(p, intf ? named_loc::kInterface : named_loc::kImplementation, kw);
}

// Entries separated by "," up to ";" (a "," right before the ";" is
// accepted), with a cancellation check at the start and after each ",".
template <class Entry>
void parse_entry_list(Parser& p, Entry entry) {
  // The entry callback runs at least once, so an empty list still reaches it and the entry parser
  // has to deal with the ";". For "A, B,;" it runs for A and for B, then the check after the
  // second comma sees the ";" and leaves the loop.
  p.check_cancelled();
  for (;;) {
    entry();
    if (!p.at(TK::Comma)) break;
    p.bump();
    p.check_cancelled();
    if (p.at(TK::Semicolon)) break;
  }
  p.expect(TK::Semicolon);
}

// Reads the unit header and the whole interface section. The implementation section is left to
// parse_implementation.
void parse_unit_head(Parser& p) {
  open_file_node(p, NodeKind::UnitFile);
  if (p.completion_at_cursor()) p.stop_for_token(TK::Unit);
  Checkpoint header = p.start_node(NodeKind::UnitHeader);
  const Parser::DocBlock doc = p.take_doc_block();
  // The declaration starts at its doc comment if there is one, otherwise at the keyword. A doc
  // start of 0 means there is none.
  const source::SourcePos start = doc.start != 0 ? doc.start : p.token().start;
  p.expect(TK::Unit);
  const source::QualifiedIdent name = parse_qualified_ident(p, completion::UnitName{});
  // The symbol must exist before the hint directives are parsed, because they are applied to it.
  // The same order lets finish_decl attach the source range once the ";" is known.
  const types::Sym sym = p.sema().declare_main_unit(MainFileKind::Unit, name, doc.start, doc.len);
  apply_hint_directives(p, sym, parse_hint_directives(p));
  const source::SourcePos term = expect_terminator(p);
  finish_decl(p, &header, sym, start, term, name.range.start, name.range.end - name.range.start);
  stop_after_header(p, name);

  parse_unit_section(p, UnitSection::Intf);
}

// Unlike the other two heads, this one accepts a file without its header keyword, so the keyword
// is tested for instead of expected.
void parse_program_head(Parser& p) {
  open_file_node(p, NodeKind::ProgramFile);
  Checkpoint header = p.start_node(NodeKind::ProgramHeader);
  if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::ProgramOrLibrary);
  const Parser::DocBlock doc = p.take_doc_block();
  // Stays 0 when there is neither a doc comment nor a keyword. The symbol then gets no location
  // below.
  source::SourcePos start = doc.start;
  if (p.at(TK::Program) || p.at(TK::Library)) {
    if (start == 0) start = p.token().start;
    p.bump();
  }
  const source::QualifiedIdent name = parse_qualified_ident(p, completion::UnitName{});
  const types::Sym sym = p.sema().declare_main_unit(MainFileKind::ProgramOrLibrary, name, doc.start, doc.len);
  if (p.at(TK::OpenParen)) parse_program_params(p);
  // Programs and libraries bring in the system units here, once the main unit has been declared.
  // For a unit, parse_source_file does it before the first token.
  p.sema().use_system_units();
  const source::SourcePos term = expect_terminator(p);
  // The range ends one past the semicolon: with ";" at position 12 the end is 13. When it is
  // missing, the range ends where the next token starts.
  if (start != 0)
    p.sema().add_loc(sym, start, term != 0 ? term + 1 : p.token().start, name.range.start,
                     name.range.end - name.range.start);
  p.finish_node(header);
  stop_after_header(p, name);
  if (p.at(TK::Uses)) parse_uses_clause(p, UnitRefContext{UnitRefContext::Program, {}});
}

void parse_package_head(Parser& p) {
  open_file_node(p, NodeKind::PackageFile);
  if (p.completion_at_cursor()) p.stop_for_token(lexer::TokenKind::directive(DirectiveKind::Package));
  Checkpoint header = p.start_node(NodeKind::PackageHeader);
  const Parser::DocBlock doc = p.take_doc_block();
  const source::SourcePos start = doc.start != 0 ? doc.start : p.token().start;
  p.expect_directive(DirectiveKind::Package);
  const source::QualifiedIdent name = parse_qualified_ident(p, completion::UnitName{});
  const types::Sym sym = p.sema().declare_main_unit(MainFileKind::Package, name, doc.start, doc.len);
  const source::SourcePos term = expect_terminator(p);
  p.sema().add_loc(sym, start, term != 0 ? term + 1 : p.token().start, name.range.start,
                   name.range.end - name.range.start);
  if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::PackageBody);
  // The clauses are optional but ordered: requires is tested once, then contains. A requires
  // clause after contains is not picked up here and runs into the "end" that parse_implementation
  // expects. Both clauses sit inside the header node, which is why it is finished after them.
  if (lexer::is_directive(p.token().kind, DirectiveKind::Requires)) parse_requires_clause(p);
  if (lexer::is_directive(p.token().kind, DirectiveKind::Contains)) parse_contains_clause(p);
  p.finish_node(header);
  stop_after_header(p, name);
}

// A code-insight parse whose cursor lay on a unit name of the main uses
// clause ends once the analyser has resolved it.
void resolve_main_uses(Parser& p) {
  // The program and package heads only collect their used units through add_main_used_unit. They
  // are resolved together here, before the body is read, which is why the cursor check waits until
  // now instead of sitting in parse_uses_entry.
  p.sema().resolve_main_uses();
  const ParseMode& m = p.mode();
  if (m.is_kibitz() && m.kibitz.mode != KibitzMode::Hover && p.sema().kibitz_context().main_used_unit)
    p.abort_at_kibitz();
}

// Statements separated by ";" until one is not followed by ";", each
// through the hooks.
void parse_hooked_statement_list(Parser& p) {
  // Each ";" leads to another call of the statement hook, so with "a; end" the hook is also called
  // at "end" and must accept an empty statement there.
  p.check_cancelled();
  for (;;) {
    p.hooks().statement(p);
    if (!p.at(TK::Semicolon)) return;
    p.bump();
    p.check_cancelled();
  }
}

// Shared by initialization and finalization. The block opens two scopes, the UnitBlock one
// carrying the finalization flag and a plain Block inside it. Both must be closed before
// returning, or later declarations would land in them.
void parse_unit_block(Parser& p, NodeKind kind, TK::Kind keyword, uint8_t loc_kind, bool finalization) {
  Checkpoint cp = p.start_node(kind);
  const Token kw = p.token();
  const bool had = p.at(keyword);
  p.expect(keyword);
  p.sema().push_scope(ScopeKind::UnitBlock, {}, finalization);
  p.sema().push_scope(ScopeKind::Block);
  parse_hooked_statement_list(p);
  p.sema().end_scope();
  p.sema().end_scope();
  p.finish_node(cp);
  if (had) record_keyword(p, loc_kind, kw);
}

}  // namespace

// The section matters only for the Unit tag. The labels are stored with the recorded locations,
// for the clause keyword as well as for each entry.
std::string_view uses_label(UnitRefContext context) {
  switch (context.tag) {
    case UnitRefContext::Unit:
      return context.section == UnitSection::Intf ? "interface uses" : "implementation uses";
    case UnitRefContext::Program: return "uses";
    case UnitRefContext::Package: return "contains";
  }
  return "uses";
}

void parse_source_file(Parser& p, SourceKind kind) {
  // System units are added before the first token is read, so they are in place for the interface
  // section that parse_unit_head goes on to parse.
  if (kind == SourceKind::Unit) p.sema().use_system_units();
  p.read_first_token();
  if (kind == SourceKind::Unit)
    parse_unit_head(p);
  else if (is_program(kind))
    parse_program_head(p);
  else
    parse_package_head(p);
}

// Finishes the file for all kinds. A unit reads its implementation section first, a program its
// declarations, and a package has just "end." left after its clauses.
std::optional<syntax::SyntaxTree> parse_implementation(Parser& p, SourceKind kind) {
  if (kind == SourceKind::Unit) {
    parse_unit_section(p, UnitSection::Impl);
    parse_unit_end(p, false);
  } else if (is_program(kind)) {
    resolve_main_uses(p);
    p.hooks().declarations(p, DeclContext{DeclContext::ProgramBlock, {}});
    parse_unit_end(p, true);
  } else {
    resolve_main_uses(p);
    p.expect(TK::End);
    p.expect(TK::Dot);
  }
  // Whatever follows the final "." is skipped text.
  while (!p.at(TK::EndOfFile)) {
    // The cursor may lie in the text after the final ".", so each skipped token is checked before
    // it is relabelled and consumed.
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.set_token_kind(TK::SkippedToken);
    p.bump();
  }
  p.bump();
  // Closes the node that open_file_node started in the head, after the end-of-file token has been
  // consumed into it.
  p.finish_file_node();
  // A code-insight parse that got this far without meeting its cursor still ends by unwinding, so
  // the tree is returned to ordinary parses only.
  if (p.mode().is_kibitz()) p.abort_at_kibitz();
  return p.take_tree();
}

void parse_uses_clause(Parser& p, UnitRefContext context) {
  Checkpoint cp = p.start_node(NodeKind::UsesClause);
  const Token kw = p.token();
  const bool had = p.at(TK::Uses);
  p.expect(TK::Uses);
  parse_entry_list(p, [&] { parse_uses_entry(p, context); });
  p.finish_node(cp);
  if (had) record_keyword(p, named_loc::kUsesKeyword, kw, uses_label(context));
}

// One used unit. In a unit it goes to use_unit at once. In a program or package it is queued with
// its optional path, so "Foo in 'Foo.pas'" queues Foo with the path Foo.pas. An "in" inside a
// unit's clause is not read here and fails the ";" expected by parse_entry_list.
void parse_uses_entry(Parser& p, UnitRefContext context) {
  Checkpoint cp = p.start_node(NodeKind::UsesEntry);
  if (p.completion_at_cursor()) p.stop_for_completion(context);
  const source::QualifiedIdent name = parse_qualified_ident(p, context);
  p.sema().add_named_loc(NamedLocItem{named_loc::kUsesEntry, std::string(uses_label(context)),
                                      std::string(name.value_text.view())},
                         name.range.start, name.range.end - name.range.start);
  if (context.tag == UnitRefContext::Unit) {
    p.sema().use_unit(name);
    if (name.kibitz && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) p.abort_at_kibitz();
  } else {
    std::optional<std::string> path;
    if (p.at(TK::In)) path = parse_in_clause(p);
    p.sema().add_main_used_unit(name, std::move(path));
  }
  p.finish_node(cp);
}

// Returns the decoded path, or nothing when no string literal follows "in". In that case an error
// is reported and the token is left for the caller.
std::optional<std::string> parse_in_clause(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::InClause);
  p.expect(TK::In);
  std::optional<std::string> path;
  if (p.at(TK::StringLiteral)) {
    // Decoding reads the text of the current token, so it has to come before bump.
    path = utils::decode_string_literal(p.sema().range_text(p.token().start, p.token().len));
    p.bump();
  } else {
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected::description(syntax::Expected::kStringConstant));
  }
  p.finish_node(cp);
  return path;
}

// Checks the syntax of a list such as "(Input, Output)" and drops the names. Unlike
// parse_entry_list it takes no trailing comma, and an empty "()" still asks for an identifier.
void parse_program_params(Parser& p) {
  p.expect(TK::OpenParen);
  p.check_cancelled();
  for (;;) {
    (void)parse_ident(p, IdentClass::Plain);
    if (!p.at(TK::Comma)) break;
    p.bump();
    p.check_cancelled();
  }
  p.expect(TK::CloseParen);
}

void parse_requires_clause(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::RequiresClause);
  const Token kw = p.token();
  // "requires" arrives as a directive token, not a keyword, hence is_directive and
  // expect_directive in place of at and expect. The contains clause works the same way.
  const bool had = lexer::is_directive(kw.kind, DirectiveKind::Requires);
  p.expect_directive(DirectiveKind::Requires);
  parse_entry_list(p, [&] { parse_requires_entry(p); });
  p.finish_node(cp);
  if (had) record_keyword(p, named_loc::kRequires, kw);
}

void parse_requires_entry(Parser& p) {
  const source::QualifiedIdent name = parse_qualified_ident(p, completion::PackageRef{});
  p.sema().add_named_loc(NamedLocItem{named_loc::kRequiredPackage, {}, std::string(name.value_text.view())},
                         name.range.start, name.range.end - name.range.start);
  p.sema().add_required_package(name);
}

// Reuses parse_uses_entry with the Package context, so entries may carry "in" paths. Its keyword
// is recorded under the same kind as "uses", and the label "contains" tells the two apart.
void parse_contains_clause(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::ContainsClause);
  const UnitRefContext context{UnitRefContext::Package, {}};
  const Token kw = p.token();
  const bool had = lexer::is_directive(kw.kind, DirectiveKind::Contains);
  p.expect_directive(DirectiveKind::Contains);
  parse_entry_list(p, [&] { parse_uses_entry(p, context); });
  p.finish_node(cp);
  if (had) record_keyword(p, named_loc::kUsesKeyword, kw, uses_label(context));
}

// Reads one of three endings: a bare "end.", a begin or asm block, or initialization with an
// optional finalization. Anything else falls through to the last two expects, which report what is
// missing.
void parse_unit_end(Parser& p, bool is_program) {
  if (p.at(TK::End) && p.peek().is(TK::Dot)) {
    p.expect(TK::End);
    p.expect(TK::Dot);
    return;
  }
  if (p.at(TK::Begin) || p.at(TK::Asm)) {
    p.sema().push_scope(ScopeKind::UnitBlock, {}, false);
    // The block hook reads up to and including the block's own "end", so only the "." remains to
    // be expected.
    p.hooks().block(p);
    p.sema().end_scope();
    p.expect(TK::Dot);
    return;
  }
  if (!is_program && (p.at(TK::Initialization) || p.at(TK::Finalization))) {
    Checkpoint part = p.start_node(NodeKind::InitFinalPart);
    // Also runs when the unit goes straight to finalization. The expected initialization keyword
    // is then missing and gets no location, and the finalization section is read next.
    parse_unit_block(p, NodeKind::InitializationSection, TK::Initialization, named_loc::kInitialization, false);
    if (p.at(TK::Finalization)) parse_finalization(p);
    p.expect(TK::End);
    p.expect(TK::Dot);
    p.finish_node(part);
    return;
  }
  p.expect(TK::End);
  p.expect(TK::Dot);
}

// Passes true so that the UnitBlock scope is marked as finalization code.
void parse_finalization(Parser& p) {
  parse_unit_block(p, NodeKind::FinalizationSection, TK::Finalization, named_loc::kFinalization, true);
}

}  // namespace korvex::parser
