#include "korvex/parser/decl_common.h"

#include <bit>

#include "korvex/parser/parser.h"
#include "korvex/types/records.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;

namespace {
// A hint directive is reported as the number of its symbol flag bit.
namespace hint_flag {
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
  if (flag == hint_flag::kDeprecated && p.at(TK::StringLiteral)) p.bump();  // the message is dropped
  return flag;
}

uint16_t parse_hint_directives(Parser& p) {
  uint16_t bits = 0;
  while (auto f = parse_hint_directive(p)) bits = static_cast<uint16_t>(bits | (1u << *f));
  return bits;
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
      return next == TK::Ident || next == TK::EscapedIdent || next == TK::Directive;
    }
    case TK::Class: {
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
  const source::SourcePos end = terminator != 0 ? terminator + 1 : p.token().start;
  p.sema().add_loc(sym, start, end, name_start, name_len);
  if (node) p.finish_node(*node);
  const ParseMode& m = p.mode();
  if (m.is_kibitz() && m.kibitz.mode != KibitzMode::Hover && p.sema().is_kibitz_target(sym, m.kibitz.mode))
    p.abort_at_kibitz();
}

}  // namespace korvex::parser
