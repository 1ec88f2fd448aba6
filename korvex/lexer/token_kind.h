/*
 * Defines the two-byte token value and the predicates that classify it. The factory functions pack
 * a line ending, a directive number or a pair of flags into the payload, and the accessors
 * reinterpret that byte without looking at the kind, so callers check the kind first. Several
 * predicates are plain range tests on the kind number and depend on related enumerators staying
 * next to each other.
 */
#pragma once
// Token kinds: a kind number plus one payload byte. The numbers are stored in
// syntax trees and compared by number, so the order of the enumerators is
// binding.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::lexer {

// `end_of_line` stores these numbers in the payload, and `debug_text` uses them as indexes into
// its own list of endings.
enum class LineEnding : uint8_t { Lf, CrLf, Cr };

// The numbers are stored as payload bytes and index the directive name array. `WriteOnly` is 61,
// so `None` sits one past the last real directive.
enum class DirectiveKind : uint8_t {
  Absolute, Abstract, Align, Assembler, At, Automated, Cdecl, Contains, Default,
  Delayed, Dependency, Deprecated, DispId, Dynamic, Experimental, Export,
  External, Far, Final, Forward, Helper, Implements, Index, Local, Message,
  Name, Near, NoDefault, NonNull, NoReturn, On, Operator, Out, Overload,
  Override, Package, Pascal, Platform, Private, Protected, Public, Published,
  Read, ReadOnly, Reference, Register, Reintroduce, Requires, Resident,
  Safecall, Sealed, Static, Stdcall, Stored, Strict, Unmanaged, Unsafe,
  VarArgs, Virtual, Winapi, Write, WriteOnly,
  None = 62,
};
// Must stay equal to `None` and to the number of directives before it, since it sizes the name
// array and the keyword table.
inline constexpr int kDirectiveKindCount = 62;

std::string_view directive_kind_name(DirectiveKind k);  // "Read"; "None" for 62+

// Payload byte of comments, directives and strings: bit 0 the form (a "(*"
// comment, a multi-line string), bit 7 set when the closer was found.
struct PayloadBits {
  uint8_t bits = 0;
  // A closed `(*` comment gives 1 + 128 = 129, a closed comment of the other form gives 128, and
  // an unclosed `(*` comment gives 1.
  static constexpr PayloadBits make(bool form, bool terminated) {
    return PayloadBits{static_cast<uint8_t>((form ? 1 : 0) + (terminated ? 128 : 0))};
  }
  constexpr bool form() const { return (bits & 1) != 0; }
  constexpr bool is_terminated() const { return (bits & 0x80) != 0; }
};
// Adds no data to `PayloadBits`; the derived types just give the form bit the name that suits
// their token.
struct BlockCommentToken : PayloadBits {
  constexpr bool is_paren_star() const { return form(); }
};
struct CompilerDirectiveToken : PayloadBits {
  constexpr bool is_paren_star() const { return form(); }
};
struct StringLiteralToken : PayloadBits {
  constexpr bool is_multiline() const { return form(); }
};

struct TokenKind {
  // Unscoped, so kinds compare and subtract as plain integers, which the range predicates and the
  // keyword count rely on.
  enum Kind : uint8_t {
    Whitespace, EndOfLine, LineComment, DocComment, BlockComment,
    CompilerDirective, DisabledText, SkippedToken,
    Comma, Colon, Semicolon, OpenParen, CloseParen, OpenBracket, CloseBracket,
    Dot, DotDot, At, Caret, Assign, Plus, Minus, Multiply, Divide, Equal,
    NotEqual, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual,
    IntegerLiteral, FloatLiteral, StringLiteral,
    And, Array, As, Asm, Begin, Case, Class, Const, Constructor, Destructor,
    DispInterface, Div, Do, DownTo, Else, End, Except, Exports, File,
    Finalization, Finally, For, Function, Goto, If, Implementation, In,
    Inherited, Initialization, Inline, Interface, Is, Label, Library, Mod, Nil,
    Not, Object, Of, Or, Packed, Procedure, Program, Property, Raise, Record,
    Repeat, ResourceString, Set, Shl, Shr, String, Then, ThreadVar, To, Try,
    Type, Unit, Until, Uses, Var, While, With, Xor,
    Ident, EscapedIdent, Directive, LabelId, Illegal, Kibitz, EndOfDirective,
    EndOfFile,
    NoToken = 105,  // not a kind: an exhausted window or an empty slot
  };

  // A default-constructed token is `NoToken`, so an unfilled slot is not mistaken for
  // `Whitespace`, which is kind 0.
  Kind kind = NoToken;
  uint8_t payload = 0;

  constexpr TokenKind() = default;
  // The implicit conversion lets a bare kind stand for a token with payload 0. Equality also
  // compares payloads, so `t == TokenKind::Directive` holds just for `Absolute`, directive 0;
  // compare `t.kind` to match every directive.
  constexpr TokenKind(Kind k, uint8_t p = 0) : kind(k), payload(p) {}  // NOLINT: implicit by design

  static constexpr TokenKind end_of_line(LineEnding e) { return {EndOfLine, static_cast<uint8_t>(e)}; }
  static constexpr TokenKind block_comment(bool paren_star, bool terminated) {
    return {BlockComment, PayloadBits::make(paren_star, terminated).bits};
  }
  static constexpr TokenKind compiler_directive(bool paren_star, bool terminated) {
    return {CompilerDirective, PayloadBits::make(paren_star, terminated).bits};
  }
  static constexpr TokenKind string_literal(bool multiline, bool terminated) {
    return {StringLiteral, PayloadBits::make(multiline, terminated).bits};
  }
  static constexpr TokenKind directive(DirectiveKind d) { return {Directive, static_cast<uint8_t>(d)}; }

  // Meaningful just for an `EndOfLine` token; the kind is not checked, and any payload byte is
  // cast as it is.
  constexpr LineEnding line_ending() const { return static_cast<LineEnding>(payload); }
  constexpr BlockCommentToken block_comment_bits() const { return BlockCommentToken{{payload}}; }
  constexpr CompilerDirectiveToken directive_bits() const { return CompilerDirectiveToken{{payload}}; }
  constexpr StringLiteralToken string_bits() const { return StringLiteralToken{{payload}}; }

  // Kinds 1, 4, 5, 32 and 99 carry a payload; the byte is zero elsewhere.
  static constexpr bool has_payload(Kind k) {
    return k == EndOfLine || k == BlockComment || k == CompilerDirective || k == StringLiteral ||
           k == Directive;
  }

  friend constexpr bool operator==(TokenKind a, TokenKind b) {
    return a.kind == b.kind && a.payload == b.payload;
  }
};
// Pins the size and the numeric anchors, so inserting a kind before `EndOfFile` stops the build
// instead of silently renumbering stored trees.
static_assert(sizeof(TokenKind) == 2);
static_assert(TokenKind::And == 33 && TokenKind::Xor == 96 && TokenKind::EndOfFile == 104);

// Trivia are kinds 0 to 7, so a new trivia kind has to stay within that leading block.
inline constexpr bool is_trivia(TokenKind t) { return t.kind <= TokenKind::SkippedToken; }
inline constexpr bool is_reserved_word(TokenKind t) {
  return t.kind >= TokenKind::And && t.kind <= TokenKind::Xor;
}
// Yields `None` for other kinds, so a caller can switch on the result without testing the kind
// first.
inline constexpr DirectiveKind as_directive(TokenKind t) {
  return t.kind == TokenKind::Directive ? static_cast<DirectiveKind>(t.payload) : DirectiveKind::None;
}
inline constexpr bool is_directive(TokenKind t, DirectiveKind d) {
  return t.kind == TokenKind::Directive && t.payload == static_cast<uint8_t>(d);
}
// `Strict` counts although it is a modifier before `Private` or `Protected`, so the test is
// already true at the first word of such a pair.
inline constexpr bool is_visibility_directive(TokenKind t) {
  if (t.kind != TokenKind::Directive) return false;
  switch (static_cast<DirectiveKind>(t.payload)) {
    case DirectiveKind::Automated:
    case DirectiveKind::Private:
    case DirectiveKind::Protected:
    case DirectiveKind::Public:
    case DirectiveKind::Published:
    case DirectiveKind::Strict:
      return true;
    default:
      return false;
  }
}
inline constexpr bool is_string_literal(TokenKind t) { return t.kind == TokenKind::StringLiteral; }

// "Semicolon", "Begin", "NoToken" for 105; names past 105 are "Unknown".
std::string_view token_kind_name(TokenKind::Kind k);

// Debug text: "Semicolon", "EndOfLine(CrLf)", "Directive(Read)",
// "BlockComment(BlockCommentToken(129))".
std::string debug_text(TokenKind t);

}  // namespace korvex::lexer
