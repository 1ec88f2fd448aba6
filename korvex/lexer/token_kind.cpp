/*
 * Turns token kinds and directive kinds into names and debug text, and maps source words to token
 * kinds. Two name arrays, indexed by enumerator number, are the source of everything else:
 * `make_entries` pairs their keyword parts with token kinds at compile time, and `table_entries`
 * repacks those pairs for the lookup table. `keyword_lookup` searches that table, while
 * `keyword_entries` exposes the same pairs in array order. A change to a keyword's spelling here
 * therefore changes both the printed name and the word that is looked up.
 */
#include "korvex/lexer/token_kind.h"

#include <array>

#include <fmt/core.h>

#include "korvex/lexer/keywords.h"
#include "korvex/lexer/name_table.h"

namespace korvex::lexer {
namespace {

// Indexed by `TokenKind::Kind`, so the order must follow that enum exactly. The array size does
// not guard against a dropped name: later names would shift down by one and the last slot would be
// an empty view.
constexpr std::array<std::string_view, 106> kKindNames = {
    "Whitespace", "EndOfLine", "LineComment", "DocComment", "BlockComment",
    "CompilerDirective", "DisabledText", "SkippedToken",
    "Comma", "Colon", "Semicolon", "OpenParen", "CloseParen", "OpenBracket", "CloseBracket",
    "Dot", "DotDot", "At", "Caret", "Assign", "Plus", "Minus", "Multiply", "Divide", "Equal",
    "NotEqual", "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual",
    "IntegerLiteral", "FloatLiteral", "StringLiteral",
    "And", "Array", "As", "Asm", "Begin", "Case", "Class", "Const", "Constructor", "Destructor",
    "DispInterface", "Div", "Do", "DownTo", "Else", "End", "Except", "Exports", "File",
    "Finalization", "Finally", "For", "Function", "Goto", "If", "Implementation", "In",
    "Inherited", "Initialization", "Inline", "Interface", "Is", "Label", "Library", "Mod", "Nil",
    "Not", "Object", "Of", "Or", "Packed", "Procedure", "Program", "Property", "Raise", "Record",
    "Repeat", "ResourceString", "Set", "Shl", "Shr", "String", "Then", "ThreadVar", "To", "Try",
    "Type", "Unit", "Until", "Uses", "Var", "While", "With", "Xor",
    "Ident", "EscapedIdent", "Directive", "LabelId", "Illegal", "Kibitz", "EndOfDirective",
    "EndOfFile", "NoToken",
};

// Indexed by `DirectiveKind`, in the same order as that enum. `None` has no entry, which is why
// `directive_kind_name` supplies that text itself.
constexpr std::array<std::string_view, kDirectiveKindCount> kDirectiveNames = {
    "Absolute", "Abstract", "Align", "Assembler", "At", "Automated", "Cdecl", "Contains",
    "Default", "Delayed", "Dependency", "Deprecated", "DispId", "Dynamic", "Experimental",
    "Export", "External", "Far", "Final", "Forward", "Helper", "Implements", "Index", "Local",
    "Message", "Name", "Near", "NoDefault", "NonNull", "NoReturn", "On", "Operator", "Out",
    "Overload", "Override", "Package", "Pascal", "Platform", "Private", "Protected", "Public",
    "Published", "Read", "ReadOnly", "Reference", "Register", "Reintroduce", "Requires",
    "Resident", "Safecall", "Sealed", "Static", "Stdcall", "Stored", "Strict", "Unmanaged",
    "Unsafe", "VarArgs", "Virtual", "Winapi", "Write", "WriteOnly",
};

// `And` is 33 and `Xor` is 96, so 96 - 33 + 1 gives 64 reserved words; with 62 directives the
// table holds 126.
constexpr size_t kReservedCount = TokenKind::Xor - TokenKind::And + 1;
constexpr size_t kKeywordCount = kReservedCount + kDirectiveKindCount;
static_assert(kKeywordCount == 126);

// Reserved words fill slots 0 to 63 and directives follow from 64, so `Absolute` lands in slot 64.
// "At" is a name in both arrays, but the punctuation kind lies outside `And`..`Xor`, so just the
// directive enters the table.
constexpr std::array<KeywordEntry, kKeywordCount> make_entries() {
  std::array<KeywordEntry, kKeywordCount> out{};
  size_t n = 0;
  for (size_t k = TokenKind::And; k <= TokenKind::Xor; ++k)
    out[n++] = {kKindNames[k], TokenKind(static_cast<TokenKind::Kind>(k))};
  for (size_t d = 0; d < kDirectiveNames.size(); ++d)
    out[n++] = {kDirectiveNames[d], TokenKind::directive(static_cast<DirectiveKind>(d))};
  return out;
}
constexpr std::array<KeywordEntry, kKeywordCount> kEntries = make_entries();

using KeywordTable = detail::NameTable<TokenKind, kKeywordCount>;
// Copies the pairs into the table's own entry type, keeping their order.
constexpr std::array<KeywordTable::Entry, kKeywordCount> table_entries() {
  std::array<KeywordTable::Entry, kKeywordCount> out{};
  for (size_t i = 0; i < kKeywordCount; ++i) out[i] = {kEntries[i].word, kEntries[i].kind};
  return out;
}
constexpr KeywordTable kKeywords(table_entries());

}  // namespace

std::string_view token_kind_name(TokenKind::Kind k) {
  return k < kKindNames.size() ? kKindNames[k] : std::string_view("Unknown");
}

std::string_view directive_kind_name(DirectiveKind k) {
  auto i = static_cast<size_t>(k);
  return i < kDirectiveNames.size() ? kDirectiveNames[i] : std::string_view("None");
}

std::string debug_text(TokenKind t) {
  const std::string_view name = token_kind_name(t.kind);
  switch (t.kind) {
    case TokenKind::EndOfLine: {
      static constexpr std::string_view kEndings[] = {"Lf", "CrLf", "Cr"};
      // The payload is a raw byte that can hold more than the three line endings, so it is checked
      // before it indexes the array.
      std::string_view e = t.payload < 3 ? kEndings[t.payload] : std::string_view("?");
      return fmt::format("{}({})", name, e);
    }
    case TokenKind::BlockComment:
      return fmt::format("{}(BlockCommentToken({}))", name, t.payload);
    case TokenKind::CompilerDirective:
      return fmt::format("{}(CompilerDirectiveToken({}))", name, t.payload);
    case TokenKind::StringLiteral:
      return fmt::format("{}(StringLiteralToken({}))", name, t.payload);
    case TokenKind::Directive:
      return fmt::format("{}({})", name, directive_kind_name(static_cast<DirectiveKind>(t.payload)));
    default:
      return std::string(name);
  }
}

// Returns a copy of the stored kind. For a directive word the payload already holds its
// `DirectiveKind`, so the caller need not look it up again.
std::optional<TokenKind> keyword_lookup(std::string_view word) {
  if (const TokenKind* k = kKeywords.find(word)) return *k;
  return std::nullopt;
}

// The span views a constant array with static storage, so it stays valid for the whole run of the
// program.
std::span<const KeywordEntry> keyword_entries() { return kEntries; }

}  // namespace korvex::lexer
