#include "korvex/parser/params.h"

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/list_reader.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "support/core/name_hash.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;
using types::ParamModifier;

namespace {

// A documentation comment inside a parameter list belongs to nothing: it is
// taken here so that no later declaration picks it up. The attribute
// sections become children of the enclosing node.
void read_local_attributes(Parser& p, Attrs& attrs) {
  p.take_doc_block();
  while (p.at(TK::OpenBracket)) parse_attribute_section(p, attrs);
}

// `constref` is a modifier when a parameter name follows it; otherwise it
// is itself the name of a parameter.
bool at_constref(Parser& p) {
  if (!p.at(TK::Ident)) return false;
  const Token t = p.token();
  if (t.len != 8 || !support::names_equal(p.sema().range_view(t.start, t.len), "constref")) return false;
  const TK::Kind next = p.peek().kind.kind;
  return next == TK::Ident || next == TK::EscapedIdent || next == TK::Directive || next == TK::OpenBracket;
}

FormalParam parse_param_name(Parser& p, ParamModifier modifier, TakenAttrs group) {
  Checkpoint cp = p.start_node(NodeKind::ParameterName);
  Attrs own;
  read_local_attributes(p, own);
  FormalParam param;
  param.attrs = std::move(group.list);
  for (auto& a : own.take().list) param.attrs.push_back(std::move(a));
  param.name = parse_ident(p, IdentClass::Plain);
  // A name holding the cursor is read on: the routine reader stops once the
  // parameter is declared or matched to its declaration.
  if (param.name.kibitz && !param.name.text.empty() && !p.mode().is_completion()) skip_kibitz_marker(p);
  param.modifier = modifier;
  p.finish_node(cp);
  return param;
}

}  // namespace

void parse_param_group(Parser& p, std::vector<FormalParam>& out, TK::Kind terminator) {
  Checkpoint cp = p.start_node(NodeKind::ParameterGroup);
  Attrs group;
  read_local_attributes(p, group);

  ParamModifier modifier = ParamModifier::None;
  if (p.at(TK::Const)) {
    modifier = ParamModifier::Const;
    p.bump();
  } else if (p.at(TK::Var)) {
    modifier = ParamModifier::Var;
    p.bump();
  } else if (lexer::is_directive(p.token().kind, lexer::DirectiveKind::Out)) {
    modifier = ParamModifier::Out;
    p.bump();
  } else if (at_constref(p)) {
    // Passed by reference and read-only: for what the analyser tracks, a
    // const parameter.
    modifier = ParamModifier::Const;
    p.bump();
  } else if (p.completion_at_cursor()) {
    p.stop_for_keywords(KeywordClass::ParamModifier);
  }

  const size_t first = out.size();
  for (bool more = true; more;) {
    p.check_cancelled();
    if (out.size() > first && p.at(terminator)) break;
    out.push_back(parse_param_name(p, modifier, group.take()));
    more = p.at(TK::Comma);
    if (more) p.bump();
  }

  types::Ty ty = p.at(TK::Colon) ? decl_type_annotation(p, TypeContext::ParamType) : p.sema().untyped_type();
  std::optional<ExprValue> default_value;
  std::string default_text;
  if (p.at(TK::Equal)) {
    Checkpoint init = p.start_node(NodeKind::Initializer);
    p.bump();
    const Token start = p.token();
    default_value = decl_constant_expression(p);
    default_text = written_text(p, start, p.token().start);
    p.finish_node(init);
  }
  for (size_t i = first; i < out.size(); ++i) {
    out[i].ty = ty;
    out[i].default_value = default_value;
    out[i].default_text = default_text;
  }
  p.finish_node(cp);
}

std::vector<FormalParam> parse_formal_params(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::FormalParameters);
  std::vector<FormalParam> params;
  p.expect(TK::OpenParen);
  read_delimited_list(p, TK::Semicolon, TK::CloseParen, [&] { parse_param_group(p, params, TK::CloseParen); });
  p.finish_node(cp);
  return params;
}

}  // namespace korvex::parser
