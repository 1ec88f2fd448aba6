/*
 * Reads the angle-bracketed parameter list of a generic declaration into groups, creating syntax
 * nodes but declaring no names. A list holds groups separated by semicolons, a group holds names
 * separated by commas, and constraints after a colon belong to the whole group. While the list is
 * read the lexer is in type-argument mode, with a depth shared through the parser, so nested lists
 * do not end the mode early.
 */
#include "korvex/parser/type_params.h"

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;

namespace {

TypeParamName parse_type_param_name(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::TypeParamName);
  Attrs attrs;
  p.take_doc_block();  // a comment here documents nothing
  while (p.at(TK::OpenBracket)) parse_attribute_section(p, attrs);
  TypeParamName name;
  name.attrs = attrs.take().list;
  name.name = parse_ident(p, IdentClass::Plain);
  p.finish_node(cp);
  return name;
}

void parse_type_param_constraint(Parser& p, TypeParamConstraints& c) {
  const lexer::TokenKind k = p.token().kind;
  // A keyword constraint leaves only its position in `c`, and a repeated one overwrites the
  // earlier position. Type constraints are collected in order.
  source::SourcePos* keyword = nullptr;
  if (k.kind == TK::Class) keyword = &c.class_pos;
  else if (k.kind == TK::Constructor) keyword = &c.constructor_pos;
  else if (k.kind == TK::Record) keyword = &c.record_pos;
  else if (k.kind == TK::Interface) keyword = &c.interface_pos;
  else if (lexer::is_directive(k, DirectiveKind::Unmanaged)) keyword = &c.unmanaged_pos;
  else if (lexer::is_directive(k, DirectiveKind::NonNull)) keyword = &c.nonnull_pos;
  if (keyword) {
    Checkpoint cp = p.start_node(NodeKind::TypeParamConstraint);
    *keyword = p.token().start;
    p.bump();
    p.finish_node(cp);
    return;
  }
  if (is_identifier(k.kind)) {
    Checkpoint cp = p.start_node(NodeKind::TypeParamConstraint);
    c.types.push_back(decl_type_reference(p, TypeRefContext::TypeConstraint));
    p.finish_node(cp);
    return;
  }
  if (p.completion_at_cursor()) p.stop_for_completion(completion::TypeParamConstraint{});
  p.error_expected(syntax::Expected::description(syntax::Expected::kIdentifier));
}

TypeParamConstraints parse_type_param_constraints(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::TypeParamConstraints);
  p.expect(TK::Colon);
  TypeParamConstraints c;
  bool comma = false;
  for (;;) {
    p.check_cancelled();
    // Lets the list end on a trailing comma before ";", while at least one constraint is always
    // asked for after the colon.
    if (comma && p.at(TK::Semicolon)) break;
    parse_type_param_constraint(p, c);
    if (!p.at(TK::Comma)) break;
    p.bump();
    comma = true;
  }
  p.finish_node(cp);
  return c;
}

TypeParamGroup parse_type_param_group(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::TypeParamGroup);
  TypeParamGroup g;
  for (;;) {
    p.check_cancelled();
    if (!g.names.empty() && p.at(TK::GreaterThan)) break;
    g.names.push_back(parse_type_param_name(p));
    if (p.at(TK::Comma)) {
      p.bump();
      continue;
    }
    // Constraints close the group: in `<K, V: class; T>` the constraint covers K and V, and T
    // starts a new group.
    if (p.at(TK::Colon)) g.constraints = parse_type_param_constraints(p);
    break;
  }
  p.finish_node(cp);
  return g;
}

}  // namespace

std::vector<TypeParamGroup> parse_type_params(Parser& p) {
  std::vector<TypeParamGroup> groups;
  if (!p.at(TK::LessThan)) return groups;
  Checkpoint cp = p.start_node(NodeKind::TypeParameters);
  // Set before "<" is consumed, so the tokens read from then on are split for type arguments.
  p.set_lex_mode(lexer::LexMode::TypeArguments);
  p.set_type_arg_depth(static_cast<uint8_t>(p.type_arg_depth() + 1));
  p.bump();
  bool semicolon = false;
  for (;;) {
    p.check_cancelled();
    // Accepts a semicolon right before the end, as in `<T;>`.
    if (semicolon && p.at(TK::GreaterThan)) {
      p.bump();
      break;
    }
    groups.push_back(parse_type_param_group(p));
    if (p.at(TK::Semicolon)) {
      p.bump();
      semicolon = true;
      continue;
    }
    if (p.at(TK::GreaterThan)) {
      p.bump();
      break;
    }
    // Comes before the error, so that a list cut off at the kibitz position aborts there instead
    // of reporting a missing ">".
    if (p.at_kibitz()) p.abort_at_kibitz();
    p.error_expected(syntax::Expected(TK::GreaterThan));
    break;
  }
  p.set_type_arg_depth(static_cast<uint8_t>(p.type_arg_depth() - 1));
  // Normal mode returns only when the outermost list closes.
  if (p.type_arg_depth() == 0) p.set_lex_mode(lexer::LexMode::Normal);
  p.finish_node(cp);
  return groups;
}

}  // namespace korvex::parser
