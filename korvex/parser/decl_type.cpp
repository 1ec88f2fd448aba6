/*
 * Reads a type declaration in source order and binds it to one symbol, either a completed forward
 * declaration or a new one. The symbol exists before the definition is read, so the definition can
 * refer to it. Hints, terminator and source range are attached at the end, once the whole
 * declaration is known.
 */
#include "korvex/parser/decl_type.h"

#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/type_params.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

void parse_type_decl(Parser& p, DeclContext context, TakenAttrs attrs, Checkpoint* marker) {
  // A start of 0 means absent. The range begins at the doc comment if there is one, else at the
  // attributes, else at the name.
  const source::SourcePos attr_start = attrs.doc_start != 0 ? attrs.doc_start : attrs.start;
  const source::SourcePos start = attr_start != 0 ? attr_start : p.token().start;
  Checkpoint cp = p.node_at(NodeKind::TypeDecl, marker);
  const Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) skip_kibitz_marker(p);
  const std::vector<TypeParamGroup> params = parse_type_params(p);
  const uint32_t arity = type_param_count(params);
  // Clamped, because a plain cast would turn 256 parameters into arity 0.
  const uint8_t arity8 = static_cast<uint8_t>(arity > 255 ? 255 : arity);

  Sema& sema = p.sema();
  types::Sym sym;
  bool completed = false;
  // `attrs` is moved only in the other branch, since this call may find nothing to complete.
  if (auto existing = sema.complete_forward_type(attrs, name, arity8)) {
    sym = *existing;
    completed = true;
  } else {
    sym = sema.declare_symbol(std::move(attrs), name, DeclKindCode::Type, arity8);
  }
  if (name.kibitz) sema.kibitz_context().sym = sym;

  p.expect(TK::Equal);
  // Completion inside the definition leaves the type out of its own
  // ancestors and type places; a nested declaration hands it back.
  const types::Sym outer_declaring = sema.kibitz_context().declaring_type;
  sema.kibitz_context().declaring_type = sym;
  if (params.empty()) {
    decl_type_definition(p, context, sym);
  } else {
    // This scope is open only while the definition is read, so the parameters do not leak into
    // later declarations.
    sema.push_scope(ScopeKind::TypeParams);
    // A completing declaration keeps the parameters its forward
    // declaration bound.
    if (!completed) sema.declare_generic_params(sym, params);
    decl_type_definition(p, context, sym);
    sema.end_scope();
  }
  sema.kibitz_context().declaring_type = outer_declaring;
  const uint16_t hints = parse_hint_directives(p);
  apply_hint_directives(p, sym, hints);
  const source::SourcePos term = expect_decl_terminator(p);
  finish_decl(p, &cp, sym, start, term, name.start, name.len);
  if (name.kibitz) {
    if (sema.top_scope_has_sym(sym)) {
      sema.mark_top_scope(sym);
    } else if (p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) {
      p.abort_at_kibitz();
    }
  }
}

}  // namespace korvex::parser
