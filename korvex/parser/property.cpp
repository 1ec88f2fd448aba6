/*
 * Reads a property declaration from its keyword to its terminator and passes what it finds to the
 * analyser. The symbol is declared as soon as the name is known, so that the type, the accessors
 * and the other specifiers can be attached to it. Specifiers are read in a loop that ends at the
 * first token that is not one. When the code-insight cursor is met, the readers either stop with a
 * completion request or note the symbol found and, in some cases, read on.
 */
#include "korvex/parser/property.h"

#include <vector>

#include "korvex/parser/decl_common.h"
#include "korvex/parser/decl_records.h"
#include "korvex/parser/decl_readers.h"
#include "korvex/parser/expr.h"
#include "korvex/parser/params.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/routine_signature.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;

namespace {

// Flag bit of a property declared without a type.
constexpr uint16_t kRedeclaration = 1u << 2;


[[noreturn]] void stop_at_accessor(Parser& p, types::Sym property) {
  // The container has to be set first, since the stop does not return.
  p.sema().kibitz_context().container = p.sema().current_container();
  p.stop_for_completion(MemberContext{MemberContext::Accessor, property});
}

}  // namespace

void parse_accessor(Parser& p, types::Sym property) {
  if (p.completion_at_cursor()) stop_at_accessor(p, property);
  Checkpoint cp = p.start_node(NodeKind::NameRef);
  const Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) {
    Sema& sema = p.sema();
    // Only the first name of the path is looked up here; names after a dot are just parsed.
    const types::Sym member = sema.lookup_member_name(name.text);
    if (member) sema.kibitz_context().sym = member;
    // A member whose body is still pending does not end the parse at the cursor: the marker is
    // skipped and reading continues. Otherwise the parse aborts here, except in hover mode.
    if (member && sema.is_body_pending(member)) {
      skip_kibitz_marker(p);
    } else if (p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) {
      p.abort_at_kibitz();
    }
  }
  if (p.at(TK::OpenBracket)) parse_index_suffix(p);  // dropped
  while (p.at(TK::Dot)) {
    p.bump();
    if (p.completion_at_cursor()) stop_at_accessor(p, property);
    parse_ident(p, IdentClass::Plain);
    if (p.at(TK::OpenBracket)) parse_index_suffix(p);  // dropped
  }
  p.finish_node(cp);
}

bool parse_property_specifier(Parser& p, types::Sym property) {
  if (p.completion_at_cursor()) p.stop_for_keywords(KeywordClass::PropertySpecifier);
  if (!p.at(TK::Directive)) return false;
  const auto word = static_cast<DirectiveKind>(p.token().kind.payload);
  NodeKind kind;
  switch (word) {
    case DirectiveKind::Read: kind = NodeKind::ReadSpecifier; break;
    case DirectiveKind::Write: kind = NodeKind::WriteSpecifier; break;
    case DirectiveKind::Stored: kind = NodeKind::StoredSpecifier; break;
    case DirectiveKind::Default: kind = NodeKind::DefaultSpecifier; break;
    case DirectiveKind::NoDefault: kind = NodeKind::NoDefaultSpecifier; break;
    case DirectiveKind::Implements: kind = NodeKind::ImplementsSpecifier; break;
    case DirectiveKind::ReadOnly: kind = NodeKind::ReadOnlySpecifier; break;
    case DirectiveKind::WriteOnly: kind = NodeKind::WriteOnlySpecifier; break;
    // This clause has its own reader, so it returns before a node is started here.
    case DirectiveKind::DispId:
      parse_dispid_clause(p);
      return true;
    // Nothing has been consumed, so the caller finds the word still current and can try it as
    // something else.
    default: return false;
  }
  Checkpoint cp = p.start_node(kind);
  p.bump();
  switch (word) {
    case DirectiveKind::Read:
    case DirectiveKind::Write: {
      // A copy, because token() refers to the current token, which parse_accessor replaces. The
      // accessor's text runs from here to the start of the token after it.
      const Token start = p.token();
      parse_accessor(p, property);
      p.sema().set_decl_text(property,
                             word == DirectiveKind::Read ? types::DeclTextKind::ReadAccessor
                                                         : types::DeclTextKind::WriteAccessor,
                             written_text(p, start, p.token().start));
      break;
    }
    case DirectiveKind::Stored: p.hooks().expression(p); break;
    case DirectiveKind::Default: decl_constant_expression(p); break;
    case DirectiveKind::Implements: {
      bool any = false;
      for (;;) {
        p.check_cancelled();
        // A semicolon ends the list only after a first entry, so `implements IA,;` stops quietly,
        // while `implements;` still goes to the type reader.
        if (any && p.at(TK::Semicolon)) break;
        p.sema().add_delegated_interface(decl_type_reference(p, TypeRefContext::Interface));
        any = true;
        if (!p.at(TK::Comma)) break;
        p.bump();
      }
      break;
    }
    default: break;
  }
  p.finish_node(cp);
  return true;
}

void parse_property_decl(Parser& p, TakenAttrs attrs, Checkpoint* marker, source::SourcePos class_start) {
  const source::SourcePos attr_start = attrs.doc_start != 0 ? attrs.doc_start : attrs.start;
  // The declaration starts at the earliest part present: doc comment, attributes, `class`, then
  // `property`. With no attributes, `class` at 50 and `property` at 56, it starts at 50. This must
  // be worked out before the attributes are moved away and the keyword is consumed.
  const source::SourcePos start = attr_start != 0 ? attr_start : class_start != 0 ? class_start : p.token().start;
  Checkpoint cp = p.node_at(NodeKind::PropertyDecl, marker);
  p.expect(TK::Property);
  const Ident name = parse_ident(p, IdentClass::Plain);
  if (name.kibitz) skip_kibitz_marker(p);
  Sema& sema = p.sema();
  const types::Sym sym =
      sema.declare_symbol(std::move(attrs), name, DeclKindCode::Property, class_start != 0 ? 1 : 0);

  std::optional<std::vector<FormalParam>> index_params;
  if (p.at(TK::OpenBracket)) {
    Checkpoint ip = p.start_node(NodeKind::PropertyIndexParams);
    p.bump();
    // Set even for empty brackets, so `[]` still takes the array property path below, unlike a
    // property without brackets.
    index_params.emplace();
    for (;;) {
      p.check_cancelled();
      // Also reached after a semicolon, so `[A: Integer;]` ends here without another group.
      if (p.at(TK::CloseBracket)) break;
      parse_param_group(p, *index_params, TK::CloseBracket);
      if (!p.at(TK::Semicolon)) break;
      p.bump();
    }
    p.expect(TK::CloseBracket);
    p.finish_node(ip);
  }

  types::Ty ty;
  if (p.at(TK::Colon)) {
    ty = decl_type_annotation(p, TypeContext::TypeRef);
  } else {
    sema.sym_set_flags(sym, kRedeclaration);
    // A redeclaration names an inherited property, so going to the definition from its name leads
    // to that property if the lookup finds one.
    if (name.kibitz && p.mode().is_kibitz() && p.mode().kibitz.mode == KibitzMode::Definition) {
      if (const types::Sym inherited = sema.lookup_property_name(name.text)) sema.kibitz_context().sym = inherited;
    }
    ty = sema.untyped_type();
  }
  if (index_params) {
    sema.set_array_property_type(sym, *index_params, ty);
  } else {
    sema.set_sym_type(sym, ty);
  }
  // The index clause is accepted only here, before the loop, as parse_property_specifier does not
  // know the word.
  if (lexer::is_directive(p.token().kind, DirectiveKind::Index)) parse_index_clause(p);
  while (parse_property_specifier(p, sym)) p.check_cancelled();
  source::SourcePos term = expect_decl_terminator(p);
  // After the terminator `default` marks the default property, as in `property Items[I: Integer]:
  // T read GetItem; default;`. Before it, the specifier loop would have read it as a default
  // value. The second terminator then replaces the first as the end of the declaration.
  if (lexer::is_directive(p.token().kind, DirectiveKind::Default)) {
    p.bump();
    sema.set_default_property(sym);
    term = expect_decl_terminator(p);
  }
  finish_decl(p, &cp, sym, start, term, name.start, name.len);
}

}  // namespace korvex::parser
