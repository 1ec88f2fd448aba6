/*
 * Lets tests of whole source files run with a tiny declaration grammar in place of the real one.
 * test_declarations is installed as the parser's declarations hook and reads sections until the
 * current token starts none, declaring each name through the parser's analyser. A single Attrs
 * object carries attributes forward to the next name, even across a section keyword, and what is
 * left over at the end is closed as an error. node_kinds reduces a finished tree to its node
 * numbers in event order.
 */
#pragma once
// A small declaration reader for tests: `const` and `var` sections whose
// declarations are a name, anything up to ";", with attributes in front.

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"

namespace korvex::parser::test_support {

inline void test_declarations(Parser& p, DeclContext) {
  using TK = lexer::TokenKind;
  Attrs attrs;
  for (;;) {
    parse_attributes(p, attrs);
    if (!p.at(TK::Const) && !p.at(TK::Var)) break;
    const DeclKindCode code = p.at(TK::Const) ? DeclKindCode::Constant : DeclKindCode::Var;
    p.bump();
    while (p.at(TK::Ident)) {
      // Opens the node at the attributes' marker if there is one, so that they lie inside the
      // declaration. The marker is then cleared, or the next name would open its node there too.
      Checkpoint cp = p.node_at(syntax::NodeKind::ConstDecl, attrs.marker ? &*attrs.marker : nullptr);
      attrs.marker.reset();
      // Must come before parse_ident moves the token and take() hands the attributes over. An
      // offset of 0 means there were none, and the name itself is the start.
      const source::SourcePos start = attrs.start_offset() != 0 ? attrs.start_offset() : p.token().start;
      const Ident name = parse_ident(p, IdentClass::Plain);
      const types::Sym sym = p.sema().declare_symbol(attrs.take(), name, code, 0);
      while (!p.at(TK::Semicolon) && !p.at(TK::EndOfFile) && !p.at(TK::Kibitz)) p.bump();
      // Noted before expect consumes the semicolon; 0 tells finish_decl that there was none.
      const source::SourcePos term = p.at(TK::Semicolon) ? p.token().start : 0;
      p.expect(TK::Semicolon);
      finish_decl(p, &cp, sym, start, term, name.start, name.len);
      parse_attributes(p, attrs);
    }
  }
  attrs.close_as_error(p);
}

inline std::vector<int> node_kinds(const syntax::SyntaxTree& tree) {
  std::vector<int> out;
  for (const auto& e : tree.events())
    if (const auto* n = std::get_if<syntax::NodeEvent>(&e)) out.push_back(static_cast<int>(n->kind));
  return out;
}

}  // namespace korvex::parser::test_support
