#pragma once
// The vocabulary of compiler directives and the readers of their bodies. All
// readers work on a Lexer whose window has been narrowed to the directive's
// body, start at its cursor and consume what they read; none skips blanks
// unless it says so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvex/lexer/lexer.h"
#include "wisp-text/wisp_text.h"

namespace korvex::lexer {

enum class CompilerDirectiveKind : uint8_t {
  If, IfDef, IfNDef, IfOpt, ElseIf, Else, EndIf, IfEnd, Define, UnDef, PushOpt, PopOpt,
  Align, AllowBind, AllowIsolation, Assertions, BoolEval, CompatibleLiterals, DebugInfo,
  DefinitionInfo, DenyPackageUnit, DesignOnly, DuplicateEnable, DynamicBase,
  ExcessPrecision, ExtendedCompatibility, ExtendedSyntax, FiniteFloat, HighCharUnicode,
  HighEntropyVa, Hints, ImplicitBuild, ImportedData, Inline, IoChecks, LargeAddressAware,
  LegacyIfEnd, LocalSymbols, LongStrings, MethodInfo, Native_Cpp_Interfaces, NxCompat,
  ObjExportAll, OldTypeLayout, OpenStrings, Optimization, OverflowChecks, PointerMath,
  RangeChecks, RealCompatibility, ReferenceInfo, RunOnly, SafeDivide, ScopedEnums,
  StackChecks, StackFrames, StringChecks, StrongLinkTypes, TsAware, TypedAddress, TypeInfo,
  VarPropSetter, VarStringChecks, Warnings, WeakLinkRtti, WeakPackageUnit, WriteableConst,
  ZeroBasedStrings, AppType, AutoBox, CodeAlign, Description, EndRegion, Extension,
  ExternalSym, HppEmit, ImageBase, Include, LibPrefix, LibSuffix, LibVersion, Line, Link,
  MaxPageSize, MaxStackSize, Message, MinEnumSize, MinStackSize, NoDefine, NoInclude,
  ObjPriority, ObjTypeName, OldObjWarn, Region, Resource, ResourceReserve, Rtti, SetPeFlags,
  SetPeOptFlags, SetPeOsVersion, SetPeSubSysVersion, SetPeUserVersion, SoName, SoPrefix,
  SoSuffix, SoVersion, TextBlock, Unsafe, UnsafeCode, Warn, YD,
  None = 111,
};
inline constexpr int kCompilerDirectiveKindCount = 111;

// The long switch names AllowBind to ZeroBasedStrings.
inline constexpr bool is_switch_directive(CompilerDirectiveKind k) {
  return k >= CompilerDirectiveKind::AllowBind && k <= CompilerDirectiveKind::ZeroBasedStrings;
}

std::string_view compiler_directive_kind_name(CompilerDirectiveKind k);  // "IfDef"; "None"

// The 116 names of the directive-name table, matched ignoring ASCII case.
std::optional<CompilerDirectiveKind> directive_name_lookup(std::string_view word);
// The one-letter switch table (either case); none for F, K, N and non-letters.
std::optional<CompilerDirectiveKind> letter_switch_kind(char letter);

enum class SwitchState : uint8_t { Off, On, Number, Invalid };

// A one-letter switch: letter (upper case) in bits 0-7, state in 8-15,
// value (meaningful for Number only) in 16-23.
struct SwitchArg {
  uint32_t bits = static_cast<uint32_t>(SwitchState::Invalid) << 8;

  static constexpr SwitchArg make(char letter, SwitchState state, uint8_t value) {
    return SwitchArg{static_cast<uint32_t>(static_cast<unsigned char>(letter)) |
                     (static_cast<uint32_t>(state) << 8) | (static_cast<uint32_t>(value) << 16)};
  }
  constexpr char letter() const { return static_cast<char>(bits & 0xFF); }
  constexpr SwitchState state() const { return static_cast<SwitchState>((bits >> 8) & 0xFF); }
  constexpr uint8_t value() const { return static_cast<uint8_t>((bits >> 16) & 0xFF); }
  friend constexpr bool operator==(SwitchArg, SwitchArg) = default;
};

// The argument of a long switch name.
struct OnOffArg {
  SwitchState state = SwitchState::Invalid;
  uint8_t value = 0;
  friend constexpr bool operator==(OnOffArg, OnOffArg) = default;
};

// A name, a small number, or none.
using NameOrNumber = std::variant<std::monostate, wisp::WispText, uint8_t>;

enum class IncludeStyle : uint8_t { Plain, Quoted, Star };
enum class IncludeKind : uint8_t { Source, Resource, Object };

struct IncludePath {
  std::string text;  // as written; a quoted path keeps both quotes
  IncludeStyle style = IncludeStyle::Plain;
  IncludeKind kind = IncludeKind::Source;
  friend bool operator==(const IncludePath&, const IncludePath&) = default;
};

enum class MessageKind : uint8_t { Hint, Warn, Error, Fatal, None };
enum class TextBlockStyle : uint8_t { Native, Cr, Lf, CrLf, None };

SwitchArg read_switch(Lexer& lx);
OnOffArg read_on_off(Lexer& lx);
NameOrNumber read_name_or_number(Lexer& lx);
std::string_view read_directive_word(Lexer& lx);
std::string read_directive_word_owned(Lexer& lx);
std::string read_quoted_text(Lexer& lx);
std::optional<IncludePath> read_include_path(Lexer& lx, IncludeKind kind);
void skip_blanks(Lexer& lx);

MessageKind message_kind(std::string_view word);
TextBlockStyle text_block_style(std::string_view word);
std::string_view default_extension(IncludeKind kind);  // "pas", "res", "obj"

}  // namespace korvex::lexer
