/*
 * Parses the bodies of structured types and builds their object types as it goes.
 * parse_structured_type picks a function by keyword; a full definition then opens the object's
 * scope, reads the ancestors where the kind has them, reads the member sections, ends the scope
 * and closes the node through finish_as. The order matters, because the ancestor and member calls
 * carry no type argument and work on the object scope opened last. Forward declarations and class
 * references return early and open no object scope.
 */
#include "korvex/parser/structured.h"

#include <vector>

#include "korvex/parser/expr.h"
#include "korvex/parser/member.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/type_ref.h"
#include "support/error/error.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using lexer::DirectiveKind;
using syntax::NodeKind;
using types::ObjectKind;

namespace {

bool at_directive(Parser& p, DirectiveKind d) { return lexer::is_directive(p.token().kind, d); }

// The marker on the same line of the same file as the keyword at `keyword`.
bool cursor_on_line_of(Parser& p, source::SourcePos keyword) {
  if (!p.completion_at_cursor()) return false;
  const LineCol a = p.sema().line_col(keyword);
  const LineCol b = p.sema().line_col(p.token().start);
  return a.file == b.file && a.line == b.line;
}

void parse_interface_guid(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::InterfaceGuid);
  p.expect(TK::OpenBracket);
  parse_expression(p, 0);
  p.expect(TK::CloseBracket);
  p.finish_node(cp);
}

// Callers must end this scope themselves, which they do after the closing `end` and before
// finish_as.
types::Ty open_object(Parser& p, types::Sym declared, ObjectKind kind) {
  const types::Ty ty = p.sema().resolve_type_of_sym(declared, kind);
  p.sema().push_scope(ScopeKind::Object, ty);
  return ty;
}

types::Ty parse_class_type(Parser& p, Checkpoint& cp, types::Sym declared, source::SourcePos packed) {
  if (!p.at(TK::Class)) {
    p.expect(TK::Class);
    support::panic("Expect `class` keyword");
  }
  const source::SourcePos class_pos = p.token().start;
  p.bump();
  if (cursor_on_line_of(p, class_pos)) p.stop_for_keywords(KeywordClass::ClassFamily);
  // `class;` is a forward declaration: there is no body to read, so the type comes straight from
  // declare_type_section_sym.
  if (p.at(TK::Semicolon))
    return finish_as(p, cp, NodeKind::ClassType, p.sema().declare_type_section_sym(declared, packed != 0 ? 1 : 0));
  if (p.at(TK::Of)) {
    p.bump();
    const types::Ty target = parse_type_reference(p, TypeRefContext{TypeRefContext::ClassRef, declared, {}});
    finish_as(p, cp, NodeKind::ClassRefType, {});
    return p.sema().class_ref_type(declared, target);
  }
  // `helper` is not reserved: in `class Helper: Integer; end` the colon shows that it names a
  // field, and the text is read as an ordinary class body.
  if (at_directive(p, DirectiveKind::Helper) && !p.peek().is(TK::Colon)) {
    const types::Ty ty = open_object(p, declared, ObjectKind::ClassHelper);
    p.bump();
    parse_heritage_list(p, ObjectKind::ClassHelper);
    p.expect(TK::For);
    p.sema().add_object_ancestor(parse_type_reference(p, TypeRefContext{TypeRefContext::Class, {}, {}}));
    parse_member_sections(p, ObjectKind::ClassHelper);
    p.expect(TK::End);
    p.sema().end_scope();
    return finish_as(p, cp, NodeKind::ClassHelperType, ty);
  }
  const types::Ty ty = open_object(p, declared, ObjectKind::Class);
  std::optional<uint8_t> modifier;
  while (at_directive(p, DirectiveKind::Abstract) || at_directive(p, DirectiveKind::Sealed)) {
    // A later word overwrites an earlier one, so `abstract sealed` leaves 1, and the flag is set
    // once, after the loop.
    modifier = at_directive(p, DirectiveKind::Abstract) ? 0 : 1;
    p.bump();
  }
  if (modifier) p.sema().set_object_def_flag(*modifier);
  parse_heritage_list(p, ObjectKind::Class);
  uint32_t nonempty = 0;
  parse_member_sections(p, ObjectKind::Class, &nonempty);
  // With a count of zero the `end` is optional, which admits the short form `class(TBase);`.
  // Otherwise `end` is required.
  if (nonempty == 0) {
    if (p.at(TK::End)) p.bump();
  } else {
    p.expect(TK::End);
  }
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::ClassType, ty);
}

types::Ty parse_object_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  const types::Ty ty = open_object(p, declared, ObjectKind::Object);
  p.expect(TK::Object);
  parse_heritage_list(p, ObjectKind::Object);
  parse_member_sections(p, ObjectKind::Object);
  p.expect(TK::End);
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::ObjectType, ty);
}

types::Ty parse_interface_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.expect(TK::Interface);
  if (p.at(TK::Semicolon))
    return finish_as(p, cp, NodeKind::InterfaceType, p.sema().declare_type_section_sym(declared, 2));
  const types::Ty ty = open_object(p, declared, ObjectKind::Interface);
  parse_heritage_list(p, ObjectKind::Interface);
  // A bracket here opens either the GUID or attributes. If an identifier follows and classify_name
  // answers 0 for it, the bracket is left to parse_member_sections; a string literal, as in
  // `['...']`, is no identifier and goes to parse_interface_guid.
  if (p.at(TK::OpenBracket)) {
    const Token& next = p.peek();
    bool attributes = false;
    if (is_identifier(next.kind.kind)) {
      std::string name = p.sema().range_text(next.start, next.len);
      // The `&` that escapes a reserved word is not part of the name, so `&Type` is classified as
      // `Type`.
      if (!name.empty() && name[0] == '&') name.erase(0, 1);
      attributes = p.sema().classify_name(wisp::WispText(name)) == 0;
    }
    if (!attributes) parse_interface_guid(p);
  }
  parse_member_sections(p, ObjectKind::Interface);
  p.expect(TK::End);
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::InterfaceType, ty);
}

types::Ty parse_dispinterface_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.expect(TK::DispInterface);
  if (p.at(TK::Semicolon))
    return finish_as(p, cp, NodeKind::InterfaceType, p.sema().declare_type_section_sym(declared, 3));
  const types::Ty ty = open_object(p, declared, ObjectKind::DispInterface);
  parse_heritage_list(p, ObjectKind::DispInterface);
  // Unlike for an interface, the bracketed GUID is not optional here.
  parse_interface_guid(p);
  parse_member_sections(p, ObjectKind::DispInterface);
  p.expect(TK::End);
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::InterfaceType, ty);
}

types::Ty parse_record_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  if (!p.at(TK::Record)) {
    p.expect(TK::Record);
    support::panic("Expect `record` keyword");
  }
  const source::SourcePos record_pos = p.token().start;
  p.bump();
  if (cursor_on_line_of(p, record_pos)) p.stop_for_token(TK::directive(DirectiveKind::Helper));
  // Stricter than the test for classes: `helper` counts only with `for` right behind it, so a
  // field of that name is read as a member.
  if (at_directive(p, DirectiveKind::Helper) && p.peek().is(TK::For)) {
    const types::Ty ty = open_object(p, declared, ObjectKind::RecordHelper);
    p.bump();
    p.expect(TK::For);
    p.sema().add_object_ancestor(parse_type_name(p, TypeRefContext{TypeRefContext::Record, {}, {}}));
    parse_member_sections(p, ObjectKind::RecordHelper);
    p.expect(TK::End);
    p.sema().end_scope();
    return finish_as(p, cp, NodeKind::RecordHelperType, ty);
  }
  const types::Ty ty = open_object(p, declared, ObjectKind::Record);
  parse_member_sections(p, ObjectKind::Record);
  if (p.at(TK::Case)) parse_variant_part(p);
  p.expect(TK::End);
  // The alignment clause follows `end`, and its constant is read while the record's scope is still
  // open.
  if (at_directive(p, DirectiveKind::Align)) {
    p.bump();
    parse_constant_expression(p);
  }
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::RecordType, ty);
}

}  // namespace

types::Ty finish_as(Parser& p, Checkpoint& cp, NodeKind kind, types::Ty ty) {
  p.node_at(kind, &cp).defuse();
  p.finish_node(cp);
  return ty;
}

types::Sym declared_symbol(const TypeContext& c) { return c.tag == TypeContext::TypeDecl ? c.sym : types::Sym{}; }

void parse_heritage_list(Parser& p, ObjectKind kind) {
  if (!p.at(TK::OpenParen)) {
    // Without a parenthesis the ancestor is implied and no interface list is set.
    p.sema().apply_implicit_ancestor();
    return;
  }
  Checkpoint cp = p.start_node(NodeKind::HeritageList);
  p.bump();
  TypeRefContext first{};
  switch (kind) {
    case ObjectKind::Class: first = {TypeRefContext::BaseType, {}, HeritageKind::Class}; break;
    case ObjectKind::Object: first = {TypeRefContext::BaseType, {}, HeritageKind::Object}; break;
    case ObjectKind::Interface: first = {TypeRefContext::BaseType, {}, HeritageKind::Interface}; break;
    case ObjectKind::ClassHelper: first = {TypeRefContext::BaseType, {}, HeritageKind::ClassHelper}; break;
    // A dispinterface ends up here and reads its first name with the value-initialized context.
    default: break;
  }
  p.sema().set_object_ancestor(parse_type_reference(p, first));
  std::vector<types::Ty> interfaces;
  // In `(TBase, IFoo, IBar)` TBase has been set as the ancestor above and the loop collects IFoo
  // and IBar. A comma right before `)` is accepted and adds nothing.
  while (p.at(TK::Comma)) {
    p.bump();
    p.check_cancelled();
    if (p.at(TK::CloseParen)) break;
    interfaces.push_back(
        parse_type_reference(p, TypeRefContext{TypeRefContext::BaseType, {}, HeritageKind::Interface}));
  }
  p.sema().set_object_interfaces(std::move(interfaces));
  p.expect(TK::CloseParen);
  p.finish_node(cp);
}

types::Ty parse_structured_type(Parser& p, Checkpoint& cp, const TypeContext& context, source::SourcePos packed) {
  const types::Sym declared = declared_symbol(context);
  switch (p.kind()) {
    case TK::Class: return parse_class_type(p, cp, declared, packed);
    case TK::Object: return parse_object_type(p, cp, declared);
    case TK::Interface: return parse_interface_type(p, cp, declared);
    case TK::DispInterface: return parse_dispinterface_type(p, cp, declared);
    // Any token other than the four above lands here, so callers must come with the cursor on a
    // structured type's keyword; parse_record_type does not go on without `record`.
    default: return parse_record_type(p, cp, declared);
  }
}

}  // namespace korvex::parser
