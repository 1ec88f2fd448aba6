/*
 * Reads one data declaration at a time and hands its symbols to the analyser. Each reader fixes
 * the start position, opens its node, reads the name or names, declares the symbols and sets their
 * type or value, then takes the hints and the terminator. Variables and fields may declare several
 * names at once and end in finish_names; constants and resource strings have one name and end in
 * finish_decl.
 */
#include "korvex/parser/decl_data.h"

#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/parser.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

// Prefers the documentation comment, then the attributes, then the current token, with 0 meaning
// absent. Because of the last case it has to run before the name is read.
source::SourcePos decl_start(Parser& p, const TakenAttrs& attrs) {
  const source::SourcePos s = attrs.doc_start != 0 ? attrs.doc_start : attrs.start;
  return s != 0 ? s : p.token().start;
}

// Steps over the code-insight marker in a name, so that callers go on from the token behind it.
Ident read_decl_name(Parser& p) {
  Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) skip_kibitz_marker(p);
  return name;
}

// Declares every name with the same attributes and documentation comment.
std::vector<types::Sym> declare_names(Parser& p, const std::vector<Ident>& names, const TakenAttrs& attrs,
                                      DeclKindCode code, uint8_t payload) {
  // Kept in the order of the names, because finish_names pairs the two lists by index.
  std::vector<types::Sym> syms;
  syms.reserve(names.size());
  for (const Ident& n : names) syms.push_back(p.sema().declare_symbol(attrs, n, code, payload));
  return syms;
}

// Closes a declaration of one or several names. Several names each get
// their own name as range; one name gets the whole declaration.
void finish_names(Parser& p, Checkpoint& cp, const std::vector<Ident>& names, const std::vector<types::Sym>& syms,
                  source::SourcePos start, source::SourcePos terminator, uint16_t hints) {
  // finish_decl also closes the node, hence the early return.
  if (names.size() == 1) {
    apply_hint_directives(p, syms[0], hints);
    finish_decl(p, &cp, syms[0], start, terminator, names[0].start, names[0].len);
    return;
  }
  // In "A, B: Integer;" with A at 10, A gets the range 10 to 11 rather than the whole line. The
  // node is closed once, after all names.
  for (size_t i = 0; i < names.size(); ++i) {
    p.sema().add_loc(syms[i], names[i].start, names[i].start + names[i].len, names[i].start, names[i].len);
    apply_hint_directives(p, syms[i], hints);
  }
  p.finish_node(cp);
}

}  // namespace

std::vector<Ident> parse_name_list(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::NameList);
  std::vector<Ident> names;
  for (;;) {
    p.check_cancelled();
    // Ends "A, : Integer" after A. The test is skipped for the first name, so a missing name still
    // goes through parse_ident and the list is never empty.
    if (!names.empty() && p.at(TK::Colon)) break;
    names.push_back(read_decl_name(p));
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  p.finish_node(cp);
  return names;
}

// The node covers the "=" as well as the expression; the value is returned for the caller to store
// on its symbol.
ExprValue parse_const_value(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::Initializer);
  p.expect(TK::Equal);
  ExprValue v = decl_constant_expression(p);
  p.finish_node(cp);
  return v;
}

void parse_initializer(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::Initializer);
  p.expect(TK::Equal);
  decl_typed_constant(p);
  p.finish_node(cp);
}

// The names are declared before the type is read, and the type is set on all of them before an
// initializer is parsed.
void parse_var_decl(Parser& p, DeclKindCode code, TakenAttrs attrs, Checkpoint* marker) {
  const source::SourcePos start = decl_start(p, attrs);
  Checkpoint cp = p.node_at(NodeKind::VarDecl, marker);
  const std::vector<Ident> names = parse_name_list(p);
  const std::vector<types::Sym> syms = declare_names(p, names, attrs, code, 0);
  const types::Ty ty = decl_type_annotation(p);
  if (lexer::is_directive(p.token().kind, lexer::DirectiveKind::Absolute)) {
    p.bump();
    p.hooks().expression(p);  // the overlaid variable is not kept
  }
  for (types::Sym s : syms) p.sema().set_sym_type(s, ty);
  uint16_t hints = parse_hint_directives(p);
  if (p.at(TK::Equal)) parse_initializer(p);
  // Hints may stand on either side of the initializer, so both sets are joined: "X: Integer
  // platform = 1 deprecated;" gives both bits.
  hints = static_cast<uint16_t>(hints | parse_hint_directives(p));
  const source::SourcePos term = expect_decl_terminator(p);
  finish_names(p, cp, names, syms, start, term, hints);
}

void parse_field_decl(Parser& p, uint8_t section_code, TakenAttrs attrs, Checkpoint* marker) {
  const source::SourcePos start = decl_start(p, attrs);
  Checkpoint cp = p.node_at(NodeKind::FieldDecl, marker);
  const std::vector<Ident> names = parse_name_list(p);
  // True for codes 2 and 3, the class variables and class thread variables. Code 4 masks to 4, and
  // codes 0 and 1 mask to 0, so these give 0.
  const uint8_t class_flag = (section_code & 6) == 2 ? 1 : 0;
  const std::vector<types::Sym> syms = declare_names(p, names, attrs, DeclKindCode::Field, class_flag);
  const types::Ty ty = decl_type_annotation(p);
  for (types::Sym s : syms) p.sema().set_sym_type(s, ty);
  const uint16_t hints = parse_hint_directives(p);
  // Before the token that closes the list no ";" is needed.
  const source::SourcePos term = at_field_list_end(p) ? 0 : expect_decl_terminator(p);
  // With a term of 0, a single field's range ends at the token that closes the list.
  finish_names(p, cp, names, syms, start, term, hints);
}

void parse_const_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker) {
  const source::SourcePos start = decl_start(p, attrs);
  Checkpoint cp = p.node_at(NodeKind::ConstDecl, marker);
  const Ident name = read_decl_name(p);
  types::Sym sym;
  if (p.at(TK::Colon)) {
    // attrs is moved from here, which is why the start position was taken from it beforehand.
    // Unlike an untyped constant, the name is declared before its value is read.
    sym = p.sema().declare_symbol(std::move(attrs), name, DeclKindCode::TypedConstant, 0);
    p.sema().set_sym_type(sym, decl_type_annotation(p));
    parse_initializer(p);
  } else {
    // The value is read before the name is declared: `C = C + 1` means an
    // outer C.
    const ExprValue value = parse_const_value(p);
    sym = p.sema().declare_symbol(std::move(attrs), name, DeclKindCode::Constant, 0);
    // An untyped constant takes its type from the value.
    p.sema().set_sym_type(sym, p.sema().expr_type_or_error(p, value));
    p.sema().set_sym_value(sym, value);
  }
  const uint16_t hints = parse_hint_directives(p);
  apply_hint_directives(p, sym, hints);
  const source::SourcePos term = expect_decl_terminator(p);
  finish_decl(p, &cp, sym, start, term, name.start, name.len);
}

void parse_resourcestring_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker) {
  const source::SourcePos start = decl_start(p, attrs);
  Checkpoint cp = p.node_at(NodeKind::ResourceStringDecl, marker);
  const Ident name = read_decl_name(p);
  const types::Sym sym = p.sema().declare_symbol(std::move(attrs), name, DeclKindCode::ResourceString, 0);
  const ExprValue value = parse_const_value(p);
  // The type is always string, whatever type the value expression has.
  p.sema().set_sym_type(sym, p.sema().string_type());
  p.sema().set_sym_value(sym, value);
  const uint16_t hints = parse_hint_directives(p);
  apply_hint_directives(p, sym, hints);
  const source::SourcePos term = expect_decl_terminator(p);
  finish_decl(p, &cp, sym, start, term, name.start, name.len);
}

}  // namespace korvex::parser
