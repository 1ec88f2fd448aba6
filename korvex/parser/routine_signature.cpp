/*
 * Reads the part of a heading behind the name and collects it in a RoutineSignature. After the
 * parameters and result type, a loop takes one directive at a time, each with an optional ";" in
 * front, until the next token is no directive. A lookup table first classifies the word without
 * consuming anything; the reader then sets bits, convention, hints or end flags, or hands over to
 * a clause reader. The end flags tell the caller whether a ";" was already taken and whether a
 * body follows.
 */
#include "korvex/parser/routine_signature.h"

#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/params.h"
#include "korvex/parser/parser.h"
#include "korvex/types/records.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;
using types::CallingConvention;

namespace {

bool is_dir(const lexer::TokenKind& k, DirectiveKind d) { return lexer::is_directive(k, d); }

void expect_word(Parser& p, DirectiveKind d) { p.expect_directive(d); }

// What a directive word does to the signature.
enum class Effect : uint8_t { None, Hint, OfObject, Bit, NoReturn, Convention, Forward, External, DispId, Message,
                              Static, NotADirective };

struct DirectiveEffect {
  Effect effect = Effect::NotADirective;
  uint16_t bit = 0;
  CallingConvention convention = CallingConvention::Register;
};

// `library`, `of` and `inline` have token kinds of their own; the other words share TK::Directive
// and are told apart by the payload.
DirectiveEffect effect_of(const lexer::TokenKind& k) {
  switch (k.kind) {
    case TK::Library: return {Effect::Hint};
    case TK::Of: return {Effect::OfObject};
    case TK::Inline: return {Effect::None};
    case TK::Directive: break;
    default: return {};
  }
  using CC = CallingConvention;
  switch (static_cast<DirectiveKind>(k.payload)) {
    case DirectiveKind::Deprecated: case DirectiveKind::Experimental: case DirectiveKind::Platform:
      return {Effect::Hint};
    case DirectiveKind::Abstract: return {Effect::Bit, routine_bit::kAbstract};
    case DirectiveKind::NoReturn: return {Effect::NoReturn};
    case DirectiveKind::Register: return {Effect::Convention, 0, CC::Register};
    case DirectiveKind::Override: return {Effect::Bit, routine_bit::kOverride};
    case DirectiveKind::Stdcall: return {Effect::Convention, 0, CC::Stdcall};
    case DirectiveKind::Overload: return {Effect::Bit, routine_bit::kOverload};
    case DirectiveKind::Forward: return {Effect::Forward};
    case DirectiveKind::VarArgs: return {Effect::Bit, routine_bit::kVarArgs};
    case DirectiveKind::Pascal: return {Effect::Convention, 0, CC::Pascal};
    case DirectiveKind::Cdecl: return {Effect::Convention, 0, CC::Cdecl};
    case DirectiveKind::DispId: return {Effect::DispId};
    case DirectiveKind::Virtual: return {Effect::Bit, routine_bit::kVirtual};
    case DirectiveKind::External: return {Effect::External};
    case DirectiveKind::Dynamic: return {Effect::Bit, routine_bit::kDynamic};
    case DirectiveKind::Message: return {Effect::Message};
    case DirectiveKind::Final: return {Effect::Bit, routine_bit::kFinal};
    case DirectiveKind::Static: return {Effect::Static};
    case DirectiveKind::Safecall: return {Effect::Convention, 0, CC::Safecall};
    // Accepted so that the list goes on behind them, but they leave no trace in the signature.
    case DirectiveKind::Assembler: case DirectiveKind::Delayed: case DirectiveKind::Export: case DirectiveKind::Far:
    case DirectiveKind::Local: case DirectiveKind::Near: case DirectiveKind::Reintroduce:
    case DirectiveKind::Resident: case DirectiveKind::Unsafe: case DirectiveKind::Winapi:
      return {Effect::None};
    default: return {};
  }
}

}  // namespace

types::Ty parse_result_type(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::ResultType);
  p.expect(TK::Colon);
  const types::Ty ty = decl_type_name(p);
  p.finish_node(cp);
  return ty;
}

bool parse_routine_directive(Parser& p, SignatureKind kind, RoutineSignature& sig) {
  const bool semicolon = p.at(TK::Semicolon);
  // Looks past a ";" before taking it. If no directive follows, that ";" ends the heading and must
  // stay for the caller.
  const lexer::TokenKind candidate = semicolon ? p.peek().kind : p.token().kind;
  const DirectiveEffect e = effect_of(candidate);
  if (e.effect == Effect::NotADirective) return false;
  if (semicolon) p.bump();
  switch (e.effect) {
    case Effect::Hint:
      // The flag is a bit index, so index 3 sets the value 8 in `hints`. kDeprecated is a mask,
      // which is why the shifted value is compared.
      if (auto flag = parse_hint_directive(p)) {
        sig.hints = static_cast<uint16_t>(sig.hints | (1u << *flag));
        if ((1u << *flag) == types::sym_flag::kDeprecated) sig.deprecation = p.deprecation_message();
      }
      return true;
    case Effect::OfObject:
      p.bump();
      p.expect(TK::Object);
      sig.directives |= routine_bit::kOfObject;
      return true;
    // The external and dispid readers expect their own keyword as the current token, so they have
    // to run before the shared bump below.
    case Effect::External:
      sig.end_flags |= sig_end::kNoBody;
      parse_external_clause(p);
      return true;
    case Effect::DispId:
      parse_dispid_clause(p);
      return true;
    default:
      break;
  }
  p.bump();
  switch (e.effect) {
    case Effect::Bit: sig.directives |= e.bit; break;
    case Effect::NoReturn:
      // The word is consumed for other signature kinds too, but the bit is kept only for routines
      // and methods.
      if (kind == SignatureKind::Routine || kind == SignatureKind::Method) sig.directives |= routine_bit::kNoReturn;
      break;
    // The last convention wins: `cdecl; stdcall` ends as Stdcall.
    case Effect::Convention: sig.convention = e.convention; break;
    case Effect::Forward: sig.end_flags |= sig_end::kNoBody; break;
    // The message number follows the word as a constant expression; it is parsed but not stored in
    // the signature, which only becomes dynamic.
    case Effect::Message:
      decl_constant_expression(p);
      sig.directives |= routine_bit::kDynamic;
      break;
    // The complement is computed as an int, hence the cast back to 16 bits.
    case Effect::Static: sig.directives = static_cast<uint16_t>(sig.directives & ~routine_bit::kOfObject); break;
    default: break;
  }
  return true;
}

RoutineSignature parse_signature(Parser& p, SignatureKind kind, uint8_t routine_kind) {
  RoutineSignature sig;
  if (p.at(TK::OpenParen)) sig.params = parse_formal_params(p);
  if (p.at(TK::Colon)) sig.result = parse_result_type(p);
  sig.kind = routine_kind;
  for (;;) {
    // Noted beforehand because parse_routine_directive consumes the ";". For `procedure P; cdecl;
    // overload;` two passes take `; cdecl` and `; overload`, and the third leaves the last ";"
    // standing with kSemicolonTaken set.
    const bool semicolon = p.at(TK::Semicolon);
    if (!parse_routine_directive(p, kind, sig)) break;
    if (semicolon) sig.end_flags |= sig_end::kSemicolonTaken;
    p.check_cancelled();
  }
  return sig;
}

// Three forms are read: a bare `external;`, `external name ...` without a library, and a library
// expression with optional clauses. Those clauses are tried once each in the order index, name,
// dependency, delayed; one out of order stays unread for the caller.
void parse_external_clause(Parser& p) {
  expect_word(p, DirectiveKind::External);
  if (p.at(TK::Semicolon)) return;
  if (is_dir(p.token().kind, DirectiveKind::Name)) {
    parse_name_clause(p);
    if (is_dir(p.token().kind, DirectiveKind::Dependency)) parse_dependency_clause(p);
    return;
  }
  if (p.at(TK::Object)) p.bump();
  p.hooks().expression(p);  // the library
  if (is_dir(p.token().kind, DirectiveKind::Index)) parse_index_clause(p);
  if (is_dir(p.token().kind, DirectiveKind::Name)) parse_name_clause(p);
  if (is_dir(p.token().kind, DirectiveKind::Dependency)) parse_dependency_clause(p);
  if (is_dir(p.token().kind, DirectiveKind::Delayed)) p.bump();
}

void parse_index_clause(Parser& p) {
  expect_word(p, DirectiveKind::Index);
  decl_constant_expression(p);
}

void parse_name_clause(Parser& p) {
  expect_word(p, DirectiveKind::Name);
  decl_constant_expression(p);
}

void parse_dependency_clause(Parser& p) {
  expect_word(p, DirectiveKind::Dependency);
  p.check_cancelled();
  for (;;) {
    decl_constant_expression(p);
    if (!p.at(TK::Comma)) return;
    p.bump();
    p.check_cancelled();
    // A comma may be followed directly by the ";", so `dependency 'a', 'b',;` ends here without
    // asking for a third expression.
    if (p.at(TK::Semicolon)) return;
  }
}

void parse_dispid_clause(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::DispIdClause);
  expect_word(p, DirectiveKind::DispId);
  decl_constant_expression(p);
  p.finish_node(cp);
}

// The order is fixed: after `name`, an `index` is left unread.
void parse_routine_clauses(Parser& p) {
  if (is_dir(p.token().kind, DirectiveKind::Index)) parse_index_clause(p);
  if (is_dir(p.token().kind, DirectiveKind::Name)) parse_name_clause(p);
}

}  // namespace korvex::parser
