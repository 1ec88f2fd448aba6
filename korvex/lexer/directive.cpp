/*
 * Turns the text inside a compiler directive into typed values, in two steps: the readers cut a
 * word, number, switch, quoted text or path off the front of the lexer's remaining text, and the
 * lookups map words or letters to enum values. Every reader takes a view with rest(), measures
 * what belongs to it, and then moves the shared cursor with consume(). Calls therefore have to
 * follow the order of the text, with skip_blanks between parts where blanks may stand. Bad input
 * gives an Invalid, None or empty result, and some readers then leave the cursor where it was.
 */
#include "korvex/lexer/directive.h"

#include <array>
#include <charconv>

#include "korvex/lexer/char_class.h"
#include "korvex/lexer/name_table.h"

namespace korvex::lexer {
namespace {

using K = CompilerDirectiveKind;
using detail::has;

// Indexed by the enum value, so the order here must match CompilerDirectiveKind exactly. A name
// inserted in only one of the two places shifts all later pairs, and a missing one leaves an empty
// view at the end that still compiles.
constexpr std::array<std::string_view, kCompilerDirectiveKindCount> kNames = {
    "If", "IfDef", "IfNDef", "IfOpt", "ElseIf", "Else", "EndIf", "IfEnd", "Define", "UnDef",
    "PushOpt", "PopOpt", "Align", "AllowBind", "AllowIsolation", "Assertions", "BoolEval",
    "CompatibleLiterals", "DebugInfo", "DefinitionInfo", "DenyPackageUnit", "DesignOnly",
    "DuplicateEnable", "DynamicBase", "ExcessPrecision", "ExtendedCompatibility",
    "ExtendedSyntax", "FiniteFloat", "HighCharUnicode", "HighEntropyVa", "Hints",
    "ImplicitBuild", "ImportedData", "Inline", "IoChecks", "LargeAddressAware", "LegacyIfEnd",
    "LocalSymbols", "LongStrings", "MethodInfo", "Native_Cpp_Interfaces", "NxCompat",
    "ObjExportAll", "OldTypeLayout", "OpenStrings", "Optimization", "OverflowChecks",
    "PointerMath", "RangeChecks", "RealCompatibility", "ReferenceInfo", "RunOnly",
    "SafeDivide", "ScopedEnums", "StackChecks", "StackFrames", "StringChecks",
    "StrongLinkTypes", "TsAware", "TypedAddress", "TypeInfo", "VarPropSetter",
    "VarStringChecks", "Warnings", "WeakLinkRtti", "WeakPackageUnit", "WriteableConst",
    "ZeroBasedStrings", "AppType", "AutoBox", "CodeAlign", "Description", "EndRegion",
    "Extension", "ExternalSym", "HppEmit", "ImageBase", "Include", "LibPrefix", "LibSuffix",
    "LibVersion", "Line", "Link", "MaxPageSize", "MaxStackSize", "Message", "MinEnumSize",
    "MinStackSize", "NoDefine", "NoInclude", "ObjPriority", "ObjTypeName", "OldObjWarn",
    "Region", "Resource", "ResourceReserve", "Rtti", "SetPeFlags", "SetPeOptFlags",
    "SetPeOsVersion", "SetPeSubSysVersion", "SetPeUserVersion", "SoName", "SoPrefix",
    "SoSuffix", "SoVersion", "TextBlock", "Unsafe", "UnsafeCode", "Warn", "YD",
};

// The 111 full names plus the five one-letter aliases added in directive_entries. A new alias
// needs a higher number here and in the assertion below.
constexpr size_t kTableSize = kCompilerDirectiveKindCount + 5;
static_assert(kTableSize == 116);

using DirectiveTable = detail::NameTable<K, kTableSize>;
constexpr std::array<DirectiveTable::Entry, kTableSize> directive_entries() {
  std::array<DirectiveTable::Entry, kTableSize> out{};
  size_t n = 0;
  for (size_t i = 0; i < kNames.size(); ++i) out[n++] = {kNames[i], static_cast<K>(i)};
  out[n++] = {"D", K::Description};
  out[n++] = {"E", K::Extension};
  out[n++] = {"I", K::Include};
  out[n++] = {"L", K::Link};
  out[n++] = {"R", K::Resource};
  return out;
}
constexpr DirectiveTable kDirectiveTable(directive_entries());

// Indexed by letter minus 'A'; None marks a letter without a switch. The meanings differ from the
// aliases above: D is DebugInfo here but Description as a directive name, and L is LocalSymbols
// here but Link there.
constexpr std::array<K, 26> kLetters = {
    K::Align,          K::BoolEval,       K::Assertions,   K::DebugInfo,     K::OldObjWarn,
    K::None,           K::ImportedData,   K::LongStrings,  K::IoChecks,      K::WriteableConst,
    K::None,           K::LocalSymbols,   K::TypeInfo,     K::None,          K::Optimization,
    K::OpenStrings,    K::OverflowChecks, K::RangeChecks,  K::StackChecks,   K::TypedAddress,
    K::SafeDivide,     K::VarStringChecks, K::StackFrames, K::ExtendedSyntax, K::DefinitionInfo,
    K::MinEnumSize,
};

// Changes ASCII letters only, whatever the locale; other bytes pass through.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Decimal digits at the cursor as an unsigned byte; 0 when it does not fit.
uint8_t read_small_number(Lexer& lx) {
  std::string_view r = lx.rest();
  size_t n = 0;
  while (n < r.size() && has(r[n], detail::kDigit)) ++n;
  unsigned value = 0;
  // An overlong run of digits is reported through ec, and a value such as 300 passes from_chars
  // but fails the 0xFF test below; both give 0. A caller cannot tell that from a written 0.
  auto [ptr, ec] = std::from_chars(r.data(), r.data() + n, value);
  (void)ptr;
  // All the digits are consumed even when the value is refused, so the next reader does not start
  // in the middle of a number.
  lx.consume(n);
  return (ec == std::errc() && value <= 0xFF) ? static_cast<uint8_t>(value) : 0;
}

// An identifier byte that is not a digit, which keeps numbers and names apart in
// read_name_or_number.
bool starts_word(char c) { return has(c, detail::kLetter) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

// None has the value 111, one past the last index, so it takes the fallback, as does any larger
// value.
std::string_view compiler_directive_kind_name(CompilerDirectiveKind k) {
  auto i = static_cast<size_t>(k);
  return i < kNames.size() ? kNames[i] : std::string_view("None");
}

std::optional<CompilerDirectiveKind> directive_name_lookup(std::string_view word) {
  if (const K* k = kDirectiveTable.find(word)) return *k;
  return std::nullopt;
}

std::optional<CompilerDirectiveKind> letter_switch_kind(char letter) {
  const char u = upper(letter);
  if (u < 'A' || u > 'Z') return std::nullopt;
  const K k = kLetters[static_cast<size_t>(u - 'A')];
  if (k == K::None) return std::nullopt;
  return k;
}

// Needs a letter directly followed by '+', '-' or a digit. On anything else it consumes nothing,
// which lets decode_directive read the same text again as a name.
SwitchArg read_switch(Lexer& lx) {
  std::string_view r = lx.rest();
  if (r.size() < 2 || !has(r[0], detail::kLetter)) return SwitchArg{};
  const char letter = upper(r[0]);
  if (r[1] == '+' || r[1] == '-') {
    lx.consume(2);
    return SwitchArg::make(letter, r[1] == '+' ? SwitchState::On : SwitchState::Off, 0);
  }
  if (has(r[1], detail::kDigit)) {
    // Only the letter is consumed here, so that read_small_number starts at the digits: "A8" gives
    // letter A, state Number, value 8.
    lx.consume(1);
    return SwitchArg::make(letter, SwitchState::Number, read_small_number(lx));
  }
  return SwitchArg{};
}

OnOffArg read_on_off(Lexer& lx) {
  std::string_view r = lx.rest();
  if (r.empty()) return {};
  if (r[0] == 'O' || r[0] == 'o') {
    // The whole word is taken before comparing, so "ONLY" is not mistaken for "ON". A word that
    // matches neither is still consumed, whereas text starting with any other non-digit is left in
    // place.
    std::string_view w = read_directive_word(lx);
    if (support::names_equal(w, "ON")) return {SwitchState::On, 0};
    if (support::names_equal(w, "OFF")) return {SwitchState::Off, 0};
    return {};
  }
  if (has(r[0], detail::kDigit)) return {SwitchState::Number, read_small_number(lx)};
  return {};
}

NameOrNumber read_name_or_number(Lexer& lx) {
  std::string_view r = lx.rest();
  if (r.empty()) return std::monostate{};
  // Digits are tested first and end the read at the first non-digit: "12ab" gives 12 and leaves
  // "ab" at the cursor.
  if (has(r[0], detail::kDigit)) return read_small_number(lx);
  if (starts_word(r[0])) return wisp::WispText(read_directive_word(lx));
  return std::monostate{};
}

// Accepts a leading digit as well, and returns an empty view without moving when no identifier
// byte is at the cursor. The result points into the lexer's text and is valid only as long as that
// text.
std::string_view read_directive_word(Lexer& lx) {
  std::string_view r = lx.rest();
  size_t n = 0;
  while (n < r.size() && has(r[n], detail::kIdent)) ++n;
  lx.consume(n);
  return r.substr(0, n);
}

// Copies the word, for callers that keep it longer than the text.
std::string read_directive_word_owned(Lexer& lx) { return std::string(read_directive_word(lx)); }

// Returns the text between the quotes, with doubled quotes left doubled: 'it''s' gives it''s.
// Without an opening quote nothing is consumed.
std::string read_quoted_text(Lexer& lx) {
  std::string_view r = lx.rest();
  if (r.empty() || r[0] != '\'') return {};
  size_t i = 1;
  while (i < r.size() && r[i] != '\r' && r[i] != '\n') {
    if (r[i] == '\'') {
      if (i + 1 < r.size() && r[i + 1] == '\'') {
        i += 2;
        continue;
      }
      lx.consume(i + 1);
      return std::string(r.substr(1, i - 1));
    }
    ++i;
  }
  // No closing quote on this line: everything up to the line break counts as the text, and the
  // break itself stays unread.
  lx.consume(i);
  return std::string(r.substr(1, i - 1));
}

// A quoted path runs to its closing quote and may hold blanks; an unquoted one ends at the first
// byte of 0x20 or below. For 'a.inc' all seven bytes are consumed and stored, quotes included.
std::optional<IncludePath> read_include_path(Lexer& lx, IncludeKind kind) {
  std::string_view r = lx.rest();
  if (r.empty()) return IncludePath{{}, IncludeStyle::Plain, kind};
  if (r[0] == '\'') {
    for (size_t i = 1; i < r.size() && r[i] != '\r' && r[i] != '\n'; ++i) {
      if (r[i] != '\'') continue;
      // A doubled quote belongs to the path; stepping over its second half keeps it from being
      // taken as the end.
      if (i + 1 < r.size() && r[i + 1] == '\'') {
        ++i;
        continue;
      }
      lx.consume(i + 1);
      return IncludePath{std::string(r.substr(0, i + 1)), IncludeStyle::Quoted, kind};
    }
    // The line ended before the quote closed. The cursor has not moved, so the caller still sees
    // the opening quote.
    return std::nullopt;
  }
  size_t n = 0;
  while (n < r.size() && !has(r[n], detail::kLowByte)) ++n;
  lx.consume(n);
  return IncludePath{std::string(r.substr(0, n)), r[0] == '*' ? IncludeStyle::Star : IncludeStyle::Plain, kind};
}

// Uses kLowByte rather than kBlank, so line breaks are skipped too and an argument may stand on a
// later line than its directive name.
void skip_blanks(Lexer& lx) {
  std::string_view r = lx.rest();
  size_t n = 0;
  while (n < r.size() && has(r[n], detail::kLowByte)) ++n;
  lx.consume(n);
}

MessageKind message_kind(std::string_view word) {
  if (support::names_equal(word, "HINT")) return MessageKind::Hint;
  if (support::names_equal(word, "WARN")) return MessageKind::Warn;
  if (support::names_equal(word, "ERROR")) return MessageKind::Error;
  if (support::names_equal(word, "FATAL")) return MessageKind::Fatal;
  return MessageKind::None;
}

TextBlockStyle text_block_style(std::string_view word) {
  if (support::names_equal(word, "NATIVE")) return TextBlockStyle::Native;
  if (support::names_equal(word, "CR")) return TextBlockStyle::Cr;
  if (support::names_equal(word, "LF")) return TextBlockStyle::Lf;
  if (support::names_equal(word, "CRLF")) return TextBlockStyle::CrLf;
  return TextBlockStyle::None;
}

// There is no default label, which lets compilers that check enum switches point out a kind added
// later; until handled, it would get "pas".
std::string_view default_extension(IncludeKind kind) {
  switch (kind) {
    case IncludeKind::Resource: return "res";
    case IncludeKind::Object: return "obj";
    case IncludeKind::Source: break;
  }
  return "pas";
}

}  // namespace korvex::lexer
