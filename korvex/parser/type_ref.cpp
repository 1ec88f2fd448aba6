/*
 * Reads type names, qualified and generic ones included, and resolves each segment as soon as it
 * is read, with the result so far as the container of the next. Type arguments recurse through
 * parse_type, which in turn comes back here for names. The lexer mode and argument depth are
 * parser state shared by that recursion, so an argument list saves them on entry and puts them
 * back on exit. A separate text scan decides whether "<" opens arguments at all, without moving
 * the parser.
 */
#include "korvex/parser/type_ref.h"

#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/type_expr.h"

namespace korvex::parser {

using TK = lexer::TokenKind;
using syntax::NodeKind;

namespace {

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '&' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads one segment's optional type arguments and gives the node its kind.
NameSegment parse_type_name_segment(Parser& p, Ident ident, Checkpoint& cp) {
  NameSegment seg{std::move(ident), {}};
  if (p.at(TK::LessThan)) {
    seg.type_args = parse_type_argument_types(p);
    p.node_at(NodeKind::GenericNameRef, &cp).defuse();
  } else {
    p.node_at(NodeKind::NameRef, &cp).defuse();
  }
  p.finish_node(cp);
  return seg;
}

}  // namespace

bool type_arguments_follow(Parser& p) {
  // Only names, dots, commas, blanks and nested angle brackets may stand
  // between "<" and its ">", and no name or number may follow the ">".
  const std::string_view text = p.sema().source_text(p.file());
  size_t i = p.token().local_start;
  if (i >= text.size() || text[i] != '<') return false;
  // Nested lists are balanced by count: `<TList<T>>` runs 1, 2, 1, 0, and the answer is given at
  // 0.
  int depth = 0;
  bool name_seen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (--depth == 0) {
        size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
        // `a < b > c` is refused because a name follows the ">", while `TList<T>(x)` passes. An
        // empty `<>` fails for want of a name.
        return name_seen && (j >= text.size() || !ident_char(text[j]));
      }
    } else if (ident_char(c)) {
      name_seen = true;
    } else if (c != '.' && c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  return false;
}

// `file` and `string` are keywords, so they are answered directly, without a lookup and without
// regard to `context`.
types::Ty parse_type_name(Parser& p, TypeRefContext context) {
  if (p.at(TK::File) || p.at(TK::String)) {
    const bool is_file = p.at(TK::File);
    Checkpoint cp = p.start_node(NodeKind::KeywordType);
    p.bump();
    p.finish_node(cp);
    return is_file ? p.sema().file_type() : p.sema().string_type();
  }
  return parse_type_reference(p, context, nullptr);
}

types::Ty parse_type_reference(Parser& p, TypeRefContext context, Checkpoint* given) {
  if (p.completion_at_cursor()) p.stop_for_completion(TypeContext{TypeContext::TypeRef, {}, {}, context});
  // A placeholder for the case where the caller supplies the checkpoint; it is defused at once
  // because it may never open a node.
  Checkpoint own(-1);
  own.defuse();
  if (!given) own = p.start_node(NodeKind::None);
  Checkpoint& cp = given ? *given : own;
  // Remembered because cp is closed with the first segment, while a later dot has to wrap the
  // nodes from this position on.
  const uint32_t start = p.has_tree() ? static_cast<uint32_t>(cp.pos()) : 0;
  const Ident first = parse_ident(p, IdentClass::Plain);
  if (first.kibitz) skip_kibitz_marker(p);
  const bool attribute = context.tag == TypeRefContext::Attribute;
  NameSegment seg = parse_type_name_segment(p, first, cp);
  types::Ty result;
  bool have = false;
  const bool forward_ctx = (context.tag == TypeRefContext::Pointer && static_cast<bool>(context.sym)) ||
                           context.tag == TypeRefContext::ClassRef;
  // Only a bare name can be a forward reference: with arguments or a dot it has to be resolved
  // now. A name that is not found is left to the analyser as a forward reference, as for `^TNode`
  // ahead of TNode.
  if (forward_ctx && seg.type_args.empty() && !p.at(TK::Dot)) {
    const types::Ty found = p.sema().lookup_in_container(seg);
    if (!static_cast<bool>(found)) return p.sema().forward_type_ref(context.sym, seg);
    result = found;
    have = true;
  }
  if (first.kibitz) {
    const types::Sym sym = p.sema().resolve_type_name_quiet(seg, attribute);
    p.sema().kibitz_context().sym = sym;
    if (p.sema().top_scope_has_sym(sym)) {
      p.sema().mark_top_scope(sym);
    } else if (p.sema().is_open_scope_type(sym)) {
      // Applies when the name is an open scope's type rather than a symbol of the top scope.
      // Otherwise the read stops at the kibitz position, unless a dot continues the name or the
      // mode is Hover.
      p.reread_current();
    } else if (!p.at(TK::Dot) && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) {
      p.abort_at_kibitz();
    }
  }
  if (!have) result = p.sema().resolve_type_name({}, seg, attribute);
  while (p.at(TK::Dot)) {
    Checkpoint q(-1);
    q.defuse();
    if (p.has_tree()) {
      // Each dot wraps everything read so far, so the tree nests to the left: `A.B.C` becomes
      // (A.B).C.
      p.tree()->start_node_at(start, NodeKind::QualifiedTypeName);
      q = Checkpoint(start);
    }
    p.expect(TK::Dot);
    if (p.completion_at_cursor()) p.stop_for_completion(MemberContext{MemberContext::Type, {}});
    Checkpoint seg_cp = p.start_node(NodeKind::None);
    const Ident next = parse_ident(p, IdentClass::AnyWord);
    if (next.kibitz) skip_kibitz_marker(p);
    NameSegment s = parse_type_name_segment(p, next, seg_cp);
    result = p.sema().resolve_type_name(result, s, attribute);
    if (next.kibitz && p.mode().is_kibitz() && p.mode().kibitz.mode != KibitzMode::Hover) p.abort_at_kibitz();
    p.finish_node(q);
    // A missing name after a dot ends the loop, so a run of stray dots is not read as further
    // segments.
    if (next.text.empty()) break;
  }
  return result;
}

std::vector<types::Ty> parse_type_argument_types(Parser& p) {
  Checkpoint cp = p.start_node(NodeKind::TypeArgumentList);
  std::vector<types::Ty> items;
  Parser::Nesting nesting(p);
  // The depth is restored from this copy, not by subtracting, so stopping at 255 does not
  // unbalance it.
  const uint8_t depth = p.type_arg_depth();
  const lexer::LexMode outer_mode = p.lex_mode();
  p.set_lex_mode(lexer::LexMode::TypeArguments);
  p.set_type_arg_depth(static_cast<uint8_t>(depth == 255 ? depth : depth + 1));
  // The "<" was read before the mode changed; ">=" behind it must split.
  p.expect(TK::LessThan);
  if (nesting.ok()) {
    for (;;) {
      p.check_cancelled();
      if (p.at(TK::GreaterThan) && !items.empty()) break;
      items.push_back(parse_type(p, TypeContext{TypeContext::TypeArg, {}, {}, {}}));
      if (p.nesting_cut() || !p.at(TK::Comma)) break;
      p.bump();
    }
  }
  // After a nesting cut the arguments were not read to their end, so a missing ">" would be a
  // misleading error.
  if (!p.nesting_cut()) p.expect(TK::GreaterThan);
  p.set_type_arg_depth(depth);
  // Only the outermost list changes the mode back, and never to type-argument mode, even if that
  // was already set on entry.
  if (depth == 0) p.set_lex_mode(outer_mode == lexer::LexMode::TypeArguments ? lexer::LexMode::Normal : outer_mode);
  p.finish_node(cp);
  return items;
}

types::TypeArgs parse_type_arguments(Parser& p) { return p.sema().intern_type_args(parse_type_argument_types(p)); }

types::Ty read_attribute_type(Parser& p) {
  return parse_type_reference(p, TypeRefContext{TypeRefContext::Attribute, {}, {}}, nullptr);
}

}  // namespace korvex::parser
