/*
 * Reads a type expression by recursive descent, building the syntax node and the analyser's type
 * in one pass. parse_type opens a node without a kind, picks a reader by the current token and
 * hands it the open checkpoint; the reader fixes the node's kind, closes it and returns the type.
 * The symbol being declared travels along, so the new type is tied to its name, while nested types
 * are read without one. Forms that begin with a name need a look ahead in the source text, since a
 * subrange bound and a type name start alike.
 */
#include "korvex/parser/type_expr.h"

#include <optional>
#include <string>
#include <vector>

#include "korvex/parser/attributes.h"
#include "korvex/parser/decl_common.h"
#include "korvex/parser/expr.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/routine_signature.h"
#include "korvex/types/records.h"
#include "korvex/parser/structured.h"
#include "korvex/parser/type_ref.h"
#include "support/error/error.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

// Gives nothing for an expression without a value or with a constant of another kind; enum_member
// then numbers the member as if no value had been written.
std::optional<int64_t> to_integer(const ExprValue& v) {
  if (!v.value) return std::nullopt;
  if (v.value->kind() == utils::ConstKind::Integer) return v.value->as_integer();
  if (v.value->kind() == utils::ConstKind::Int64) return v.value->as_int64();
  return std::nullopt;
}

// Needed where the analyser call that makes the type does not receive the declared symbol, as for
// `string` or a plain type name. Anonymous types have a null symbol and are skipped.
void set_declared_type(Parser& p, types::Sym sym, types::Ty ty) {
  if (static_cast<bool>(sym)) p.sema().set_sym_type(sym, ty);
}

// `previous` carries the last value from member to member, so `(A, B = 5, C)` gives 0, 5 and 6.
void enum_member(Parser& p, types::Ty enum_ty, uint8_t scoping, std::optional<int32_t>& previous) {
  Attrs attrs;
  const Parser::DocBlock doc = p.take_doc_block();
  attrs.doc_start = doc.start;
  attrs.doc_len = doc.len;
  parse_attributes(p, attrs);
  // With attributes the node begins at their marker, so that they lie inside the member; the
  // marker is cleared once it has been used.
  Checkpoint cp = p.node_at(NodeKind::EnumMember, attrs.marker ? &*attrs.marker : nullptr);
  attrs.marker.reset();
  const source::SourcePos start = attrs.start_offset() != 0 ? attrs.start_offset() : p.token().start;
  const Ident name = parse_ident(p, IdentClass::Plain);
  std::optional<int64_t> explicit_value;
  const bool written_value = p.at(TK::Equal);
  if (written_value) {
    p.bump();
    explicit_value = to_integer(parse_constant_expression(p));
  }
  const types::Sym sym = p.sema().declare_symbol(attrs.take(), name, DeclKindCode::EnumMember, 0);
  p.sema().set_sym_type(sym, enum_ty);
  // The flag follows the written "=", not the outcome, so it is set even when the expression gives
  // no usable integer.
  if (written_value) p.sema().sym_set_flags(sym, types::sym_flag::kExplicitValue);
  int32_t value = 0;
  // A value outside the 32-bit range is dropped and counting goes on: after 5, `= 3000000000`
  // gives 6. At INT32_MAX the count stays put, because adding 1 would overflow a signed integer.
  if (explicit_value && *explicit_value >= INT32_MIN && *explicit_value <= INT32_MAX)
    value = static_cast<int32_t>(*explicit_value);
  else if (previous)
    value = *previous == INT32_MAX ? INT32_MAX : *previous + 1;
  previous = value;
  p.sema().set_enum_member_value(sym, utils::ConstValue::integer(value));
  finish_decl(p, &cp, sym, start, 0, name.start, name.len);
  // With scoping 2 the name stays in the enum's own scope; otherwise it is also entered in the
  // scope around it, which has to happen while the enum scope is still open.
  if (scoping != 2) p.sema().declare_in_enclosing_scope(sym, source::SourceRange{name.start, name.len});
}

types::Ty enum_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  // 0 is an enum without a declared name, 1 a named one, and 2 a named one under the scoped-enums
  // option.
  const uint8_t scoping = !static_cast<bool>(declared) ? 0 : p.sema().compiler_options().scoped_enums ? 2 : 1;
  p.expect(TK::OpenParen);
  const types::Ty ty = p.sema().enum_type(declared, scoping);
  p.sema().push_scope(ScopeKind::Enum, ty);
  std::optional<int32_t> previous;
  bool any = false;
  for (;;) {
    p.check_cancelled();
    // `any` allows a comma before ")", as in `(A, B,)`, while an empty `()` still goes through
    // enum_member, which asks for a name.
    if (p.at(TK::CloseParen) && any) break;
    enum_member(p, ty, scoping, previous);
    any = true;
    if (!p.at(TK::Comma)) break;
    p.bump();
  }
  p.sema().end_scope();
  p.expect(TK::CloseParen);
  // Gives the node opened at cp its kind. The checkpoint that node_at returns is defused because
  // the node is closed through cp on the next line.
  p.node_at(NodeKind::EnumType, &cp).defuse();
  p.finish_node(cp);
  return ty;
}

// Both bounds go to the analyser as read; their order and their types are not compared here.
types::Ty subrange_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  const ExprValue low = parse_constant_expression(p);
  p.expect(TK::DotDot);
  const ExprValue high = parse_constant_expression(p);
  p.node_at(NodeKind::SubrangeType, &cp).defuse();
  p.finish_node(cp);
  return p.sema().subrange_type(declared, low, high);
}

}  // namespace

// The current token must already be `function` or `procedure`: it is consumed unchecked, and
// whatever is not `function` counts as a procedure. The signature is attached to `routine`, which
// is the declared symbol for a procedural type and the invoke method for a method reference.
types::Ty parse_procedural_signature_type(Parser& p, SignatureKind kind, types::Sym routine) {
  const bool is_function = p.at(TK::Function);
  p.bump();
  const types::MethodKind mk = is_function ? types::MethodKind::Function : types::MethodKind::Procedure;
  const RoutineSignature sig = parse_signature(p, kind, static_cast<uint8_t>(mk));
  return p.sema().signature_type(routine, sig);
}

namespace {

// After a run of names and dots: "(" or ".." means a subrange whose low
// bound starts with a name.
bool name_starts_subrange(Parser& p) {
  // Works on the raw text and consumes no token. `Low(X)..High(X)` answers true at "(", `A.B..C`
  // at "..", and `TList<T>` false at "<". The index is local_start because the text holds this
  // file alone, whereas start includes the file base.
  const std::string_view text = p.sema().source_text(p.file());
  size_t i = p.token().local_start;
  // Passes over blanks, line comments and brace comments, but stops at `{$`, so a directive ends
  // the scan with false.
  auto skip_blank = [&] {
    for (;;) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
      if (i + 1 < text.size() && text[i] == '/' && text[i + 1] == '/') {
        while (i < text.size() && text[i] != '\n') ++i;
      } else if (i < text.size() && text[i] == '{' && (i + 1 >= text.size() || text[i + 1] != '$')) {
        while (i < text.size() && text[i] != '}') ++i;
        // In an unclosed comment this moves one past the end of the text, so the bounds tests have
        // to use < and >= rather than equality.
        ++i;
      } else {
        return;
      }
    }
  };
  for (;;) {
    skip_blank();
    if (i >= text.size()) return false;
    const char c = text[i];
    // "&" covers escaped names, and bytes from 0x80 up cover the UTF-8 encoding of letters outside
    // ASCII.
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '&' || static_cast<unsigned char>(c) >= 0x80;
    if (word || c == '.') {
      if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') return true;
      ++i;
      continue;
    }
    return c == '(';
  }
}

// A method reference is built as an interface type with a single invoke method that carries the
// signature. The object scope must be open before that method is declared, and the method must
// exist before its signature is read.
types::Ty method_reference(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.bump();  // reference
  p.bump();  // to
  // Stays true when the keyword is missing, matching the branch below that reads the rest as a
  // function heading.
  bool is_function = true;
  if (p.at(TK::Function) || p.at(TK::Procedure)) {
    is_function = p.at(TK::Function);
  } else if (p.completion_at_cursor()) {
    p.stop_for_keywords(KeywordClass::ProcedureOrFunction);
  } else {
    p.report_at_current(syntax::diag::ProcedureOrFunctionExpected{});
  }
  const types::Ty ty = p.sema().resolve_type_of_sym(declared, types::ObjectKind::Interface);
  p.sema().push_scope(ScopeKind::Object, ty);
  p.sema().apply_implicit_ancestor();
  p.sema().set_object_def_flag(2);
  const types::Sym invoke = p.sema().declare_invoke_method(declared, is_function);
  if (p.at(TK::Function) || p.at(TK::Procedure)) {
    parse_procedural_signature_type(p, SignatureKind::MethodRef, invoke);
  } else {
    // Read as a function heading without its keyword.
    const RoutineSignature sig =
        parse_signature(p, SignatureKind::MethodRef, static_cast<uint8_t>(types::MethodKind::Function));
    p.sema().signature_type(invoke, sig);
  }
  p.sema().end_scope();
  return finish_as(p, cp, NodeKind::MethodReferenceType, ty);
}

types::Ty array_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.expect(TK::Array);
  std::vector<types::Ty> indexes;
  if (p.at(TK::OpenBracket)) {
    Checkpoint list = p.start_node(NodeKind::ArrayIndexList);
    p.bump();
    for (;;) {
      p.check_cancelled();
      // A comma before "]" is accepted once there is an index; an empty `[]` goes on to
      // parse_type, which reports that a type is expected.
      if (p.at(TK::CloseBracket) && !indexes.empty()) break;
      indexes.push_back(parse_type(p, TypeContext{TypeContext::OrdinalType, {}, {}, {}}));
      if (p.nesting_cut() || !p.at(TK::Comma)) break;
      p.bump();
    }
    p.expect(TK::CloseBracket);
    p.finish_node(list);
  }
  p.expect(TK::Of);
  types::Ty ty = parse_type(p, TypeContext{TypeContext::Type, {}, {}, {}});
  finish_as(p, cp, NodeKind::ArrayType, {});
  // Without an index list the array is dynamic, and its builder takes the declared symbol itself.
  if (indexes.empty()) return p.sema().dynamic_array_type(declared, ty);
  // Nests from the last index outwards: `array[A, B] of T` first makes an unnamed array[B] of T,
  // then array[A] of that, and this outermost one gets the declared symbol.
  for (size_t i = indexes.size(); i-- > 0;) ty = p.sema().array_type(i == 0 ? declared : types::Sym{}, indexes[i], ty);
  set_declared_type(p, declared, ty);
  return ty;
}

// Tells three forms apart after `type`: `type of X` is a class reference, `type X(n)` a string
// with a code page, and `type X` a distinct type.
types::Ty type_type(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.bump();  // type
  if (p.at(TK::Of)) {
    p.bump();
    const types::Ty target = parse_type_reference(p, TypeRefContext{}, nullptr);
    finish_as(p, cp, NodeKind::TypeOfType, {});
    return p.sema().class_ref_type(declared, target);
  }
  const types::Ty of = parse_type_name(p, TypeRefContext{});
  if (p.at(TK::OpenParen)) {
    Checkpoint page = p.start_node(NodeKind::StringCodePage);
    p.bump();
    const ExprValue v = parse_constant_expression(p);
    p.expect(TK::CloseParen);
    p.finish_node(page);
    finish_as(p, cp, NodeKind::DistinctType, {});
    return p.sema().code_page_string_type(declared, v);
  }
  finish_as(p, cp, NodeKind::DistinctType, {});
  return p.sema().distinct_type(declared, of);
}

types::Ty error_form(Parser& p, Checkpoint& cp, types::Sym declared) {
  p.error_expected(syntax::Expected::description(syntax::Expected::kType));
  return finish_as(p, cp, NodeKind::ErrorType, p.sema().error_type(declared));
}

}  // namespace

types::Ty parse_type(Parser& p, TypeContext context) {
  if (p.completion_at_cursor()) p.stop_for_completion(context);
  // Counts the depth for as long as this call runs. Past the limit an error type is returned
  // instead of recursing further, which bounds the stack used by deeply nested input.
  Parser::Nesting nesting(p);
  // The kind is unknown until the form has been read, so every branch below has to close cp itself
  // or pass it to a reader that does.
  Checkpoint cp = p.start_node(NodeKind::None);
  const types::Sym declared = declared_symbol(context);
  if (!nesting.ok()) return finish_as(p, cp, NodeKind::ErrorType, p.sema().error_type(declared));
  // Kept until the end, because only the form that follows decides whether `packed` is allowed;
  // record and object types also receive its position.
  std::optional<Token> packed;
  if (p.at(TK::Packed)) {
    packed = p.token();
    p.bump();
  }
  bool packable = false;
  types::Ty ty;
  const bool decl = context.tag == TypeContext::TypeDecl;
  switch (p.kind()) {
    case TK::String: {
      p.bump();
      if (!p.at(TK::OpenBracket)) {
        ty = p.sema().string_type();
        set_declared_type(p, declared, ty);
        finish_as(p, cp, NodeKind::KeywordType, {});
        break;
      }
      Checkpoint len = p.start_node(NodeKind::ShortStringLength);
      p.bump();
      const ExprValue v = parse_constant_expression(p);
      p.expect(TK::CloseBracket);
      p.finish_node(len);
      finish_as(p, cp, NodeKind::ShortStringType, {});
      ty = p.sema().short_string_type(declared, v);
      break;
    }
    case TK::Ident:
    case TK::EscapedIdent:
    case TK::Directive: {
      // `reference` opens a method reference only in a type declaration and with `to` next;
      // elsewhere it is read as an ordinary name.
      const bool is_reference = decl && lexer::is_directive(p.token().kind, lexer::DirectiveKind::Reference) &&
                                p.peek().is(TK::To);
      if (is_reference) {
        ty = method_reference(p, cp, declared);
      } else if (p.peek().is(TK::DotDot) || name_starts_subrange(p)) {
        ty = subrange_type(p, cp, declared);
      } else {
        ty = parse_type_reference(p, TypeRefContext{}, &cp);
        set_declared_type(p, declared, ty);
      }
      break;
    }
    case TK::OpenParen: ty = enum_type(p, cp, declared); break;
    case TK::Caret: {
      p.bump();
      // The Pointer context with the declared symbol lets `PNode = ^TNode` stand before TNode is
      // declared; see parse_type_reference.
      const types::Ty target = parse_type_name(p, TypeRefContext{TypeRefContext::Pointer, declared, {}});
      finish_as(p, cp, NodeKind::PointerType, {});
      ty = p.sema().pointer_type(declared, target);
      break;
    }
    // A sign or a literal can only begin a subrange here, such as `-1..1` or `'a'..'z'`.
    case TK::Plus:
    case TK::Minus:
    case TK::IntegerLiteral:
    case TK::StringLiteral: ty = subrange_type(p, cp, declared); break;
    case TK::Array:
      packable = true;
      ty = array_type(p, cp, declared);
      break;
    case TK::Set: {
      packable = true;
      p.bump();
      p.expect(TK::Of);
      const types::Ty element = parse_type(p, TypeContext{TypeContext::OrdinalType, {}, {}, {}});
      finish_as(p, cp, NodeKind::SetType, {});
      ty = p.sema().set_type(declared, element);
      break;
    }
    case TK::File: {
      packable = true;
      p.bump();
      if (p.at(TK::Of)) {
        p.bump();
        const types::Ty element = parse_type(p, TypeContext{TypeContext::Type, {}, {}, {}});
        finish_as(p, cp, NodeKind::FileOfType, {});
        ty = p.sema().file_of_type(declared, element);
      } else {
        finish_as(p, cp, NodeKind::KeywordType, {});
        ty = p.sema().file_type();
        set_declared_type(p, declared, ty);
      }
      break;
    }
    case TK::Function:
    case TK::Procedure:
      // The signature is an argument of finish_as, so it is read in full before the node is closed
      // around it.
      ty = finish_as(p, cp, NodeKind::ProceduralType,
                     parse_procedural_signature_type(p, SignatureKind::ProcType, declared));
      break;
    case TK::Record:
      packable = true;
      ty = parse_structured_type(p, cp, context, packed ? packed->start : 0);
      break;
    case TK::Class:
    case TK::Object:
    case TK::Interface:
    case TK::DispInterface:
      // These forms need a type declaration to name them. Elsewhere the result is an error type
      // without a symbol.
      if (!decl) {
        ty = finish_as(p, cp, NodeKind::ErrorType, p.sema().error_type({}));
        break;
      }
      packable = true;
      ty = parse_structured_type(p, cp, context, packed ? packed->start : 0);
      break;
    case TK::Type:
      if (decl) {
        ty = type_type(p, cp, declared);
        break;
      }
      ty = error_form(p, cp, declared);
      break;
    default:
      ty = error_form(p, cp, declared);
      break;
  }
  // 6 is the length of the word `packed`, so the message covers just that word. `packed 1..5` is
  // reported, but its subrange type is still returned.
  if (packed && !packable) p.report_at(packed->start, 6, syntax::diag::PackedNotAllowed{});
  return ty;
}

types::Ty parse_type_annotation(Parser& p, TypeContext context) {
  Checkpoint node = p.start_node(NodeKind::TypeAnnotation);
  p.expect(TK::Colon);
  if (p.completion_at_cursor()) p.stop_for_completion(context);
  types::Ty ty;
  switch (context.tag) {
    case TypeContext::Type: ty = parse_type(p, context); break;
    // Only a parameter may have an open array. Its element is a type name, not a full type
    // expression, and `array of const` is a form of its own.
    case TypeContext::ParamType:
      if (p.at(TK::Array)) {
        Checkpoint cp = p.start_node(NodeKind::None);
        p.bump();
        p.expect(TK::Of);
        if (p.at(TK::Const)) {
          p.bump();
          ty = finish_as(p, cp, NodeKind::ArrayOfConstType, p.sema().array_of_const_type());
        } else {
          const types::Ty element = parse_type_name(p, TypeRefContext{});
          ty = finish_as(p, cp, NodeKind::OpenArrayType, p.sema().open_array_type(element));
        }
      } else {
        ty = parse_type_name(p, TypeRefContext{});
      }
      break;
    case TypeContext::TypeRef:
      // An unspecified type reference is the only one accepted; one with a more specific context
      // falls through to the panic.
      if (context.ref.tag == TypeRefContext::Unspecified) {
        ty = parse_type_name(p, TypeRefContext{});
        break;
      }
      [[fallthrough]];
    default:
      p.finish_node(node);
      support::panic("internal error: entered unreachable code: " + debug_text(CompletionKind(context)) +
                     " is unreachable on this path");
  }
  p.finish_node(node);
  return ty;
}

}  // namespace korvex::parser
