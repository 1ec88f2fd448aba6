/*
 * Parses routine headings and bodies and reports them to the analyser along the way. In a
 * declaration part, a dotted name is resolved segment by segment, the signature is read, and the
 * routine is either matched with an earlier declaration or declared anew before its body is
 * parsed. Headings inside a structured type are declared directly, unless one in a class turns out
 * to be a method resolution clause. Container and type parameter scopes are closed in reverse
 * order before a body opens its own scope. A heading can mark its symbol as awaiting a body, and a
 * parsed body marks it seen.
 */
#include "korvex/parser/routine.h"

#include <optional>
#include <string>

#include "korvex/lexer/lexer.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_sections.h"
#include "korvex/parser/name_segment.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/routine_signature.h"
#include "korvex/parser/statement.h"
#include "korvex/parser/type_params.h"
#include "korvex/parser/type_ref.h"
#include "korvex/types/sym.h"
#include "support/error/panic.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;
using types::MethodKind;

namespace {

// `operator` arrives as a directive word, not as a keyword token, so it has its own test and
// counts only after `class`. An empty result means no routine heading starts here;
// parse_routine_decl turns that into an error node, parse_method_decl into a panic.
std::optional<MethodKind> method_kind_of(const lexer::TokenKind& k, bool is_class) {
  switch (k.kind) {
    case TK::Procedure: return is_class ? MethodKind::ClassProcedure : MethodKind::Procedure;
    case TK::Function: return is_class ? MethodKind::ClassFunction : MethodKind::Function;
    case TK::Constructor: return is_class ? MethodKind::ClassConstructor : MethodKind::Constructor;
    case TK::Destructor: return is_class ? MethodKind::ClassDestructor : MethodKind::Destructor;
    default: break;
  }
  if (is_class && lexer::is_directive(k, DirectiveKind::Operator)) return MethodKind::ClassOperator;
  return std::nullopt;
}

// The heading's ";": after a directive list that already took one, a
// further ";" is optional. Returns its position or 0.
source::SourcePos heading_terminator(Parser& p, const RoutineSignature& sig) {
  // After `procedure P; stdcall` the flag is set, so a `begin` that follows ends the heading with
  // 0. After `procedure P stdcall` it is clear and the ";" is required.
  if ((sig.end_flags & sig_end::kSemicolonTaken) && !p.at(TK::Semicolon)) return 0;
  return expect_decl_terminator(p);
}

// A scan over the raw text from the current token on; the parser is not
// touched.
class Scanner {
 public:
  // The window starts at the current token's offset within its own file, and the first token is
  // loaded at once so that kind() means something right after construction.
  explicit Scanner(Parser& p) : lexer_(text_of(p)) {
    const uint32_t from = p.token().local_start;
    if (from <= lexer_.source_length()) lexer_.set_window(from, lexer_.source_length());
    advance();
  }
  TK::Kind kind() const { return kind_; }
  void advance() {
    for (;;) {
      const lexer::TokenKind k = lexer_.lex_token(first_ ? lexer::LexMode::TypeArguments : lexer::LexMode::Normal);
      if (k.kind == TK::NoToken) {
        kind_ = TK::EndOfFile;
        return;
      }
      if (k.kind < 8) continue;
      kind_ = k.kind;
      return;
    }
  }

  // True when a "<...>" list stands here (consumed).
  bool type_args() {
    // Nested lists recurse through element(): in `<A, B<C>>.` the element B consumes `<C>`, the
    // outer call takes the last `>` and the scan rests on the dot. On false the scan stops partway
    // and is not rewound, so the scanner cannot be reused.
    if (kind_ != TK::LessThan) return false;
    advance();
    if (!element()) return false;
    while (kind_ == TK::Comma) {
      advance();
      if (!element()) return false;
    }
    if (kind_ != TK::GreaterThan) return false;
    advance();
    return true;
  }

 private:
  static std::string_view text_of(Parser& p) {
    const source::FileOffset at = p.sema().resolve_position(p.token().start);
    return p.sema().source_text(at.file);
  }
  bool element() {
    // Bounds the recursion between element() and type_args(). Siblings do not add up, since a
    // successful element lowers the count again; a failing one leaves it raised, which has no
    // effect because false ends the whole scan.
    if (++depth_ > kMaxNestingDepth) return false;
    if (kind_ != TK::File && kind_ != TK::String && kind_ != TK::Ident && kind_ != TK::EscapedIdent &&
        kind_ != TK::Directive)
      return false;
    advance();
    if (kind_ == TK::LessThan && !type_args()) return false;
    while (kind_ == TK::Dot) {
      advance();
      advance();
      if (kind_ == TK::LessThan && !type_args()) return false;
    }
    --depth_;
    return true;
  }

  lexer::Lexer lexer_;
  TK::Kind kind_ = TK::EndOfFile;
  bool first_ = false;
  uint32_t depth_ = 0;
};

// A parameter name of the heading holds the cursor: the analyser has named
// its symbol by now, so the parse ends here.
void stop_at_param_cursor(Parser& p, const RoutineSignature& sig) {
  if (!p.mode().is_kibitz() || !sig.params) return;
  for (const FormalParam& f : *sig.params)
    if (f.name.kibitz) p.abort_at_kibitz();
}

// Whether a type-argument list followed by "." stands at the current "<".
bool generic_resolution_follows(Parser& p) {
  Scanner s(p);
  return s.type_args() && s.kind() == TK::Dot;
}

}  // namespace

void parse_routine_body(Parser& p, types::Ty routine_type) {
  // Local routines nest through their bodies; hostile text could nest them
  // until the stack runs out.
  Parser::Nesting nesting(p);
  // The node and the scope are opened and closed even when the nesting limit is hit, which keeps
  // both balanced; only the parsing between them is skipped.
  Checkpoint cp = p.start_node(NodeKind::RoutineBody);
  p.sema().push_scope(ScopeKind::Routine, routine_type);
  if (nesting.ok()) {
    if (!p.at(TK::Asm) && !p.at(TK::Begin)) parse_declarations(p, DeclContext{DeclContext::LocalDecl});
    parse_main_block(p);
  }
  p.finish_node(cp);
  p.sema().end_scope();
}

void parse_routine_decl(Parser& p, DeclContext context, TakenAttrs attrs, Checkpoint* marker) {
  // Without a marker the node starts as None, because only the keyword decides whether it becomes
  // a RoutineDecl or an Error.
  Checkpoint node = marker ? std::move(*marker) : p.start_node(NodeKind::None);
  source::SourcePos class_start = 0;
  if (p.at(TK::Class)) {
    class_start = p.token().start;
    p.bump();
  }
  const std::optional<MethodKind> kind = method_kind_of(p.token().kind, class_start != 0);
  if (!kind) {
    if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::ClassMethod);
    Checkpoint err = p.node_at(NodeKind::Error, &node);
    p.finish_node(err);
    return;
  }
  const source::SourcePos keyword_start = class_start != 0 ? class_start : p.token().start;
  p.bump();
  // The declaration starts at the first piece present, tried in the order documentation comment,
  // attributes, `class`, routine keyword; 0 means absent. It is worked out now because `attrs` may
  // be moved from further down.
  const source::SourcePos attr_start = attrs.doc_start != 0 ? attrs.doc_start : attrs.start;
  const source::SourcePos start = attr_start != 0 ? attr_start : keyword_start;
  Checkpoint cp = p.node_at(NodeKind::RoutineDecl, &node);

  Sema& sema = p.sema();
  const uint8_t special = types::special_method_kind(*kind);
  const IdentClass name_class = *kind == MethodKind::ClassOperator ? IdentClass::OperatorName : IdentClass::Plain;
  types::Ty qualifier;
  Ident name;
  std::vector<TypeParamGroup> type_params;
  types::Sym found;
  // One pass per name segment. For `TOuter.TInner.Run` the first pass finds TOuter without a
  // qualifier, the second finds TInner in TOuter, and the third finds Run in TInner and leaves at
  // the missing dot. `name`, `type_params` and `found` then describe the last segment only.
  for (;;) {
    name = parse_ident(p, name_class);
    if (name.kibitz) skip_kibitz_marker(p);
    type_params = parse_type_params(p);
    // Clamped before narrowing: 300 parameters give 255, where a bare cast would wrap to 44.
    const uint8_t arity = static_cast<uint8_t>(std::min<uint32_t>(type_param_count(type_params), 255));
    found = types::Sym{};
    // Special kinds may be stored under another name than the one written, so the stored name is
    // tried first and the written one is the fallback.
    if (special != types::kSpecialNone && qualifier) {
      if (auto stored = types::special_method_sym_name(special, name.text.view()))
        found = sema.lookup_routine_name(qualifier, wisp::WispText(*stored), arity);
    }
    if (!found) found = sema.lookup_routine_name(qualifier, name.text, arity);
    if (!p.at(TK::Dot)) break;
    p.bump();
    // A segment that is not found or has no object type leaves the qualifier alone, so the next
    // lookup uses the last container that did resolve.
    if (found) {
      if (const types::Ty owner = sema.object_type_of(found)) {
        qualifier = owner;
        if (name.kibitz) sema.kibitz_context().sym = found;
      }
    }
  }

  // Both scopes must be open while the signature is read, since its types may name members of the
  // container or the type parameters.
  if (qualifier) sema.push_scope(ScopeKind::Container, qualifier);
  if (!type_params.empty()) {
    sema.push_scope(ScopeKind::TypeParams);
    sema.declare_type_param(type_params);
  }
  const RoutineSignature sig = parse_signature(p, SignatureKind::Routine, static_cast<uint8_t>(*kind));

  types::Sym sym;
  types::Ty routine_type;
  bool declared_here = false;
  // In an interface section a heading is declared anew. Elsewhere a name match is not enough: an
  // overload must fit the signature, or the routine gets its own symbol below.
  if (context.tag != DeclContext::Interface && found) {
    if (const types::Ty declared = sema.find_declared_overload(found, sig)) {
      sema.link_param_locations(declared, sig);
      routine_type = declared;
      sym = sema.type_sym(declared);
    }
  }
  if (!routine_type) {
    sym = sema.declare_symbol(std::move(attrs), name, DeclKindCode::Method, static_cast<uint8_t>(*kind));
    routine_type = sema.signature_type(sym, sig);
    declared_here = true;
  }
  stop_at_param_cursor(p, sig);
  source::SourcePos term = heading_terminator(p, sig);
  if (!type_params.empty()) sema.end_scope();
  if (qualifier) sema.end_scope();

  // Both `forward` and `external` set kNoBody, so neither tries to parse a body here.
  if (context.tag == DeclContext::Interface || (sig.end_flags & sig_end::kNoBody)) {
    if (sym) sema.mark_body_pending(sym);
  } else {
    if (declared_here && sym && p.mode().is_kibitz()) {
      // The cursor in the body stops the parse before the declaration is
      // recorded. A routine with no earlier declaration then has its
      // heading recorded, so that it answers when named in its own body
      // (a call of itself, its result assigned by name).
      try {
        parse_routine_body(p, routine_type);
      } catch (...) {
        // The range ends one past the heading's ";", or collapses to `start` when there was none.
        sema.add_loc(sym, start, term != 0 ? term + 1 : start, name.start, name.len);
        throw;
      }
    } else {
      parse_routine_body(p, routine_type);
    }
    // Replaces the heading's terminator, so that finish_decl receives the end of the whole
    // routine. After a nesting cut the parse did not reach the closing ";", so none is demanded.
    term = p.nesting_cut() ? 0 : expect_decl_terminator(p);
    if (sym) sema.mark_body_seen(sym);
    if (name.kibitz) {
      sema.kibitz_context().sym = sym;
      sema.kibitz_context().in_method_impl = true;
    }
  }
  if (sym) {
    finish_decl(p, &cp, sym, start, term, name.start, name.len);
  } else {
    p.finish_node(cp);
  }
}

void parse_method_resolution(Parser& p, const Ident& intf, Checkpoint* marker) {
  // The caller read the interface's name before it could tell which construct this is, so the
  // segment is built from that name. In `procedure IFoo.Bar = DoBar;` Bar becomes `intf_method`
  // and DoBar `impl_method`.
  Checkpoint cp = p.node_at(NodeKind::MethodResolution, marker);
  NameSegment segment;
  segment.ident = intf;
  if (p.at(TK::LessThan)) segment.type_args = parse_type_argument_types(p);
  const types::Ty intf_type = p.sema().resolve_type_name(types::Ty{}, segment, false);
  p.expect(TK::Dot);
  const Ident intf_method = parse_ident(p, IdentClass::Plain);
  p.expect(TK::Equal);
  const Ident impl_method = parse_ident(p, IdentClass::Plain);
  // The last entry of a field list may omit its ";".
  if (!at_field_list_end(p)) expect_decl_terminator(p);
  p.sema().add_method_resolution(intf_type, intf_method.text, impl_method.text);
  p.finish_node(cp);
}

void parse_method_decl(Parser& p, types::ObjectKind owner, TakenAttrs attrs, Checkpoint* marker,
                       source::SourcePos class_start) {
  const source::SourcePos attr_start = attrs.doc_start != 0 ? attrs.doc_start : attrs.start;
  const source::SourcePos start = attr_start != 0 ? attr_start : class_start != 0 ? class_start : p.token().start;
  const std::optional<MethodKind> kind = method_kind_of(p.token().kind, class_start != 0);
  // Callers must have checked for a method keyword; anything else is an error in the program, not
  // in the parsed source.
  if (!kind) support::panic("Method keyword");
  const bool plain_routine = p.at(TK::Procedure) || p.at(TK::Function);
  const bool is_operator = *kind == MethodKind::ClassOperator;
  p.bump();
  const Ident name = parse_ident(p, is_operator ? IdentClass::OperatorName : IdentClass::Plain);
  // `procedure IFoo<Integer>.Bar = DoBar` and `procedure Bar<T>(X: T)` look alike up to the "<",
  // so the text is scanned ahead for a dot after the list. This has to be settled before
  // parse_type_params reads the list as parameter declarations.
  if (owner == types::ObjectKind::Class && plain_routine &&
      (p.at(TK::Dot) || (p.at(TK::LessThan) && generic_resolution_follows(p)))) {
    parse_method_resolution(p, name, marker);
    return;
  }
  Checkpoint cp = p.node_at(NodeKind::RoutineDecl, marker);
  if (name.kibitz) skip_kibitz_marker(p);
  const std::vector<TypeParamGroup> type_params = parse_type_params(p);
  Sema& sema = p.sema();
  // Declared before the type parameter scope opens, so that the method belongs to the enclosing
  // type's scope and declare_generic_params has a symbol to work on.
  const types::Sym sym = sema.declare_symbol(std::move(attrs), name, DeclKindCode::Method, static_cast<uint8_t>(*kind));
  if (!type_params.empty()) {
    sema.push_scope(ScopeKind::TypeParams);
    sema.declare_generic_params(sym, type_params);
  }
  const RoutineSignature sig = parse_signature(p, SignatureKind::Method, static_cast<uint8_t>(*kind));
  const types::Ty routine_type = sema.signature_type(sym, sig);
  stop_at_param_cursor(p, sig);
  if (!type_params.empty()) sema.end_scope();
  const source::SourcePos term = heading_terminator(p, sig);
  // Interface and abstract methods have no body to wait for; the others stay pending until
  // parse_routine_decl meets their implementation.
  if (!types::is_interface(owner) && !sema.is_abstract_routine(routine_type)) sema.mark_body_pending(sym);
  finish_decl(p, &cp, sym, start, term, name.start, name.len);
}

}  // namespace korvex::parser
