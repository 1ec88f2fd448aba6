/*
 * Holds the steps that the declaration readers share at the end of a declaration, and the helpers
 * that recover its source text. Hint directives are read into flag bits, applied to the symbol,
 * and finish_decl then records the location and closes the node. The text of `deprecated` does not
 * travel with the bits: it waits in the parser between reading and applying, so a later
 * `deprecated` replaces it.
 */
#include "korvex/parser/decl_common.h"

#include <bit>

#include "korvex/parser/parser.h"
#include "korvex/types/records.h"
#include "korvex/utils/literal_text.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;

namespace {
// A hint directive is reported as the number of its symbol flag bit.
namespace hint_flag {
// The position of the single set bit: 0x20 gives 5. parse_hint_directives turns the number back
// into the bit with a shift.
constexpr uint8_t number(uint16_t bit) { return static_cast<uint8_t>(std::countr_zero(bit)); }
constexpr uint8_t kDeprecated = number(types::sym_flag::kDeprecated);
constexpr uint8_t kExperimental = number(types::sym_flag::kExperimental);
constexpr uint8_t kPlatform = number(types::sym_flag::kPlatform);
constexpr uint8_t kLibrary = number(types::sym_flag::kLibrary);
}  // namespace hint_flag
}  // namespace

std::optional<uint8_t> parse_hint_directive(Parser& p) {
  const lexer::TokenKind k = p.token().kind;
  uint8_t flag;
  // `library` arrives as a keyword token of its own, while the other three are directive tokens,
  // hence the different test.
  if (k.kind == TK::Library) {
    flag = hint_flag::kLibrary;
  } else if (lexer::is_directive(k, DirectiveKind::Deprecated)) {
    flag = hint_flag::kDeprecated;
  } else if (lexer::is_directive(k, DirectiveKind::Experimental)) {
    flag = hint_flag::kExperimental;
  } else if (lexer::is_directive(k, DirectiveKind::Platform)) {
    flag = hint_flag::kPlatform;
  } else {
    if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::HintDirective);
    return std::nullopt;
  }
  p.bump();
  if (flag == hint_flag::kDeprecated) {
    // Stored even when no string follows, so that a bare `deprecated` clears the message of an
    // earlier declaration. A literal that cannot be decoded also counts as empty.
    std::string message;
    if (p.at(TK::StringLiteral)) {
      const Token t = p.token();
      message = utils::decode_string_literal(p.sema().range_text(t.start, t.len)).value_or(std::string());
      p.bump();
    }
    p.set_deprecation_message(std::move(message));
  }
  return flag;
}

uint16_t parse_hint_directives(Parser& p) {
  // Flag numbers 5 and 6 give 0x60. A repeated directive sets the same bit again, and 0 means
  // there was none.
  uint16_t bits = 0;
  while (auto f = parse_hint_directive(p)) bits = static_cast<uint16_t>(bits | (1u << *f));
  return bits;
}

void apply_hint_directives(Parser& p, types::Sym sym, uint16_t hints) {
  if (hints == 0) return;
  p.sema().sym_set_flags(sym, hints);
  // The bit is tested as well as the message, since the parser may still hold the text of an
  // earlier declaration.
  if ((hints & types::sym_flag::kDeprecated) && !p.deprecation_message().empty())
    p.sema().set_decl_text(sym, types::DeclTextKind::Deprecation, p.deprecation_message());
}

std::string written_text(Parser& p, const Token& first, source::SourcePos end) {
  // Nothing was read between the two positions, so there is no text to show.
  if (end <= first.start) return {};
  Sema& sema = p.sema();
  const source::FileOffset from = sema.resolve_position(first.start);
  const source::FileOffset to = sema.resolve_position(end);
  // An include file starts or ends inside: the positions are not one text.
  if (from.file != to.file || to.offset < from.offset || to.offset - from.offset != end - first.start) return {};
  return written_form(sema.range_view(first.start, end - first.start));
}

// Makes one pass in which each step either skips a comment or blank, or copies a character or a
// whole string literal. "1 {x}  + 2" becomes "1 + 2".
std::string written_form(std::string_view text) {
  // Longer than a declaration line shows: the value stands in for it.
  constexpr size_t kMaxText = 200;
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // npos means that the current character is kept; any other value is where reading goes on
    // after a comment or blank.
    size_t skip_to = std::string_view::npos;
    if (c == '{') {
      if (next == '$') return {};
      skip_to = text.find('}', i);
      skip_to = skip_to == std::string_view::npos ? text.size() : skip_to + 1;
    } else if (c == '(' && next == '*') {
      if (i + 2 < text.size() && text[i + 2] == '$') return {};
      // The search starts behind the opening "(*", so the star in "(*)" does not close the
      // comment. An unclosed comment runs to the end of the text.
      skip_to = text.find("*)", i + 2);
      skip_to = skip_to == std::string_view::npos ? text.size() : skip_to + 2;
    } else if (c == '/' && next == '/') {
      skip_to = text.find_first_of("\r\n", i);
      if (skip_to == std::string_view::npos) skip_to = text.size();
    } else if (static_cast<unsigned char>(c) <= ' ') {
      // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative and being
      // dropped as blanks.
      skip_to = i + 1;
    }
    if (skip_to != std::string_view::npos) {
      blank = true;
      i = skip_to;
      continue;
    }
    // The space is written only once a kept character follows, so a run gives one space and none
    // is left at either end.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    if (c == '\'') {
      // A string literal as written, its blanks and braces included.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '\'' && text[j] != '\r' && text[j] != '\n') ++j;
      // A doubled quote needs no special case: 'it''s' is read as two literals with no blank
      // between them and comes out unchanged.
      if (j < text.size() && text[j] == '\'') ++j;
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      out += c;
      ++i;
    }
    // Tested after each append, so a text of exactly 200 bytes is still returned.
    if (out.size() > kMaxText) return {};
  }
  return out;
}

source::SourcePos expect_decl_terminator(Parser& p) {
  if (p.at(TK::Semicolon)) {
    const source::SourcePos pos = p.token().start;
    p.bump();
    return pos;
  }
  if (p.at_kibitz()) p.abort_at_kibitz();
  p.error_expected(syntax::Expected(TK::Semicolon));
  return 0;
}

bool at_routine_declaration(Parser& p) {
  switch (p.kind()) {
    case TK::Constructor: case TK::Destructor: case TK::Implementation: case TK::Initialization:
      return true;
    case TK::Procedure: case TK::Function: {
      // An anonymous method goes on with "(", ":", `begin` or a section.
      const TK::Kind next = p.peek().kind.kind;
      // Directive words can also serve as names, so a Directive token counts as one here.
      return next == TK::Ident || next == TK::EscapedIdent || next == TK::Directive;
    }
    case TK::Class: {
      // `class` alone decides nothing, as it may also open other members such as `class var`.
      const lexer::TokenKind next = p.peek().kind;
      return next.kind == TK::Procedure || next.kind == TK::Function || next.kind == TK::Constructor ||
             next.kind == TK::Destructor || lexer::is_directive(next, DirectiveKind::Operator);
    }
    default:
      return false;
  }
}

bool at_field_list_end(const Parser& p) {
  switch (p.kind()) {
    case TK::CloseParen: case TK::Else: case TK::End: case TK::Except: case TK::Finalization:
    case TK::Finally: case TK::Until:
      return true;
    default:
      return false;
  }
}

void finish_decl(Parser& p, Checkpoint* node, types::Sym sym, source::SourcePos start,
                 source::SourcePos terminator, source::SourcePos name_start, uint32_t name_len) {
  // A ";" at 41 gives the end 42. Without one the range reaches to the start of the current token,
  // so call this before reading further.
  const source::SourcePos end = terminator != 0 ? terminator + 1 : p.token().start;
  p.sema().add_loc(sym, start, end, name_start, name_len);
  if (node) p.finish_node(*node);
  const ParseMode& m = p.mode();
  // Comes last so that the location is recorded and the node closed before the parse stops. In
  // Hover mode the parse goes on.
  if (m.is_kibitz() && m.kibitz.mode != KibitzMode::Hover && p.sema().is_kibitz_target(sym, m.kibitz.mode))
    p.abort_at_kibitz();
}

}  // namespace korvex::parser
