/*
 * Checks directive handling in layers: the name and letter tables, then the small readers that
 * work on a lexer, then whole bodies decoded into a DecodedDirective, and last the effect of the
 * switches on an options record. The helper decode stops after decoding, while run goes on to
 * apply the switches to an Opts and returns the changed copy. The later tests lean on the earlier
 * tables, since they build directive bodies from the names and letters found there. Most cases are
 * rows of a table whose body text is printed on failure.
 */
#include "korvex/lexer/directive.h"

#include <gtest/gtest.h>

#include <set>

#include "korvex/lexer/directive_body.h"
#include "korvex/lexer/switch_options.h"

namespace korvex::lexer {
namespace {

using K = CompilerDirectiveKind;

// The switch fields of the compiler options, by their names.
struct Opts {
  // The templates in switch_options.h reach these fields by name, so a renamed or missing field
  // stops the tests from compiling. The defaults are a mix of true and false, which matters below:
  // a switch that sets a field to its default leaves no visible trace.
  bool assertions = true, bool_eval = false, compatible_literals = false, debug_info = true,
       definition_info = true, deny_package_unit = false, design_only = false,
       duplicate_enable = false, dynamic_base = false, excess_precision = false,
       extended_compatibility = false, extended_syntax = true, finite_float = false,
       high_char_unicode = false, hints = false, implicit_build = false, imported_data = true,
       inline_ = false, io_checks = true, legacy_if_end = false, local_symbols = true,
       long_strings = true, method_info = false, native_cpp_interfaces = false,
       obj_export_all = false, old_type_layout = false, open_strings = true, optimization = true,
       overflow_checks = false, pointer_math = false, range_checks = false,
       real_compatibility = false, reference_info = false, run_only = false, safe_divide = false,
       scoped_enums = false, stack_checks = false, stack_frames = false, string_checks = false,
       strong_link_types = false, typed_address = false, type_info = false,
       var_prop_setter = false, var_string_checks = true, warnings = false,
       weak_link_rtti = false, weak_package_unit = false, writeable_const = false,
       zero_based_strings = false, old_obj_warn = false;
  // Sizes rather than flags, set through set_align_or_enum_size and not through switch_field.
  uint8_t align = 8, min_enum_size = 1;
  // Compares every field, the two sizes included, so one comparison also catches a write to a
  // field the case did not mean to touch.
  bool operator==(const Opts&) const = default;
};

// Decodes a body and applies its switches.
Opts run(std::string_view body, bool active = true, Opts o = {}) {
  // The lexer keeps a pointer into the body, so the text must outlive it. Callers may pass a
  // temporary string, which lives until the call's full expression ends; the result is a plain
  // copy of the options.
  Lexer lx(body);
  DecodedDirective d = decode_directive(lx, active);
  apply_switches(o, d, active);
  return o;
}

// For tests that look at the decoded fields. Where a test has to go on reading from the lexer
// after decoding, it makes its own, because this one is gone on return.
DecodedDirective decode(std::string_view body, bool active = true) {
  Lexer lx(body);
  return decode_directive(lx, active);
}

// Walks the kinds by number from 0, so the enum values must be contiguous up to
// kCompilerDirectiveKindCount.
TEST(DirectiveNames, TableIsExactAndCaseInsensitive) {
  std::set<std::string> names;
  for (int i = 0; i < kCompilerDirectiveKindCount; ++i) {
    const auto k = static_cast<K>(i);
    std::string name(compiler_directive_kind_name(k));
    std::string upper = name, lower = name;
    // Plain ASCII arithmetic keeps the forms independent of the locale.
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    std::string mixed = lower;
    // Takes every second letter from the upper-case form, so ifdef becomes IfDeF.
    for (size_t j = 0; j < mixed.size(); j += 2) mixed[j] = upper[j];
    for (const std::string& form : {name, upper, lower, mixed}) {
      auto got = directive_name_lookup(form);
      ASSERT_TRUE(got.has_value()) << form;
      EXPECT_EQ(*got, k) << form;
    }
    // One byte too many must fail, which shows that the lookup compares whole words and not
    // prefixes.
    EXPECT_FALSE(directive_name_lookup(name + "X").has_value()) << name;
    names.insert(lower);
  }
  // Names that differ only in case would collapse into one entry here. Adding a directive kind
  // means raising this number too.
  EXPECT_EQ(names.size(), 111u);
  // The five one-letter names, in both cases.
  const std::pair<const char*, K> letters[] = {{"D", K::Description}, {"e", K::Extension},
                                               {"I", K::Include},     {"l", K::Link},
                                               {"R", K::Resource}};
  for (auto [w, k] : letters) EXPECT_EQ(directive_name_lookup(w), k) << w;
  // M, A and Z are switch letters but not directive names. The byte 0x7F is an underscore with bit
  // 0x20 set, so folding that blindly sets this bit would take the third word for
  // Native_Cpp_Interfaces. The literal is split because a hex escape would otherwise swallow the C
  // that follows it.
  for (const char* w : {"", "M", "A", "Z", "NATIVE\x7f" "CPP\x7f" "INTERFACES", "IF DEF", "Ifx"})
    EXPECT_FALSE(directive_name_lookup(w).has_value()) << w;
  EXPECT_EQ(directive_name_lookup("native_cpp_interfaces"), K::Native_Cpp_Interfaces);
  EXPECT_EQ(directive_name_lookup("yd"), K::YD);
}

TEST(DirectiveNames, LetterSwitchTable) {
  // Position i belongs to the letter 'A' + i. An empty string marks a letter without a switch: F,
  // K and N.
  const std::string_view expected[26] = {
      "Align", "BoolEval", "Assertions", "DebugInfo", "OldObjWarn", "", "ImportedData",
      "LongStrings", "IoChecks", "WriteableConst", "", "LocalSymbols", "TypeInfo", "",
      "Optimization", "OpenStrings", "OverflowChecks", "RangeChecks", "StackChecks",
      "TypedAddress", "SafeDivide", "VarStringChecks", "StackFrames", "ExtendedSyntax",
      "DefinitionInfo", "MinEnumSize"};
  for (int i = 0; i < 26; ++i) {
    for (char c : {static_cast<char>('A' + i), static_cast<char>('a' + i)}) {
      auto k = letter_switch_kind(c);
      if (expected[i].empty()) {
        EXPECT_FALSE(k.has_value()) << c;
      } else {
        ASSERT_TRUE(k.has_value()) << c;
        EXPECT_EQ(compiler_directive_kind_name(*k), expected[i]) << c;
      }
    }
  }
  // Neither character is a letter, so neither may be turned into an index into the 26 entries.
  EXPECT_FALSE(letter_switch_kind('1').has_value());
  EXPECT_FALSE(letter_switch_kind('_').has_value());
}

struct SwitchCase {
  std::string_view body;
  char letter;
  SwitchState state;
  uint8_t value;
  // Where the cursor must stand after the read, counted from the start of the body.
  size_t consumed;
};

TEST(DirectiveReaders, ReadSwitch) {
  // Letters come back in upper case, and reading stops at the first byte that is not part of the
  // switch: "q-," leaves the comma and "Z255x" leaves the x. A number that does not fit a byte
  // still counts as a Number and is consumed whole, but its value is 0, as with A300. Anything
  // that is no switch consumes nothing, so another reader can start from the same place.
  const SwitchCase cases[] = {
      {"R+", 'R', SwitchState::On, 0, 2},      {"q-,", 'Q', SwitchState::Off, 0, 2},
      {"A4", 'A', SwitchState::Number, 4, 2},  {"A300", 'A', SwitchState::Number, 0, 4},
      {"Z255x", 'Z', SwitchState::Number, 255, 4},
      {"R", 0, SwitchState::Invalid, 0, 0},    {"RANGECHECKS ON", 0, SwitchState::Invalid, 0, 0},
      {" R+", 0, SwitchState::Invalid, 0, 0},  {"1+", 0, SwitchState::Invalid, 0, 0},
      {"I file", 0, SwitchState::Invalid, 0, 0}, {"", 0, SwitchState::Invalid, 0, 0},
  };
  for (const SwitchCase& c : cases) {
    Lexer lx(c.body);
    SwitchArg s = read_switch(lx);
    EXPECT_EQ(s.state(), c.state) << c.body;
    // For an invalid switch only the state and the unmoved cursor are checked.
    if (c.state != SwitchState::Invalid) {
      EXPECT_EQ(s.letter(), c.letter) << c.body;
      EXPECT_EQ(s.bits & 0xFF, static_cast<uint32_t>(c.letter));
    }
    if (c.state == SwitchState::Number) {
      EXPECT_EQ(s.value(), c.value) << c.body;
    }
    EXPECT_EQ(lx.position().cursor, c.consumed) << c.body;
  }
  // Pins the packing: the letter 'A' (0x41) in the low byte, the state Number (0x02) in the next
  // and the value 4 above them.
  EXPECT_EQ(SwitchArg::make('A', SwitchState::Number, 4).bits, 0x040241u);
}

TEST(DirectiveReaders, ReadOnOffAndNameOrNumber) {
  // The word must match as a whole, so ONE is not ON, while "oN}" is accepted because the brace
  // ends the word. 999 does not fit a byte and gives a Number with the value 0.
  const std::pair<std::string_view, OnOffArg> on_off[] = {
      {"ON", {SwitchState::On, 0}},       {"off", {SwitchState::Off, 0}},
      {"oN}", {SwitchState::On, 0}},      {"ONE", {}},
      {"1", {SwitchState::Number, 1}},    {"999", {SwitchState::Number, 0}},
      {"", {}},                           {"+", {}},
      {"yes", {}},
  };
  for (auto& [body, want] : on_off) {
    Lexer lx(body);
    EXPECT_EQ(read_on_off(lx), want) << body;
  }
  // The result holds a name, a byte or nothing. Bytes outside ASCII count as part of a name, 256
  // gives 0 like other numbers that are too large, and a quote starts neither a name nor a number.
  const std::pair<std::string_view, NameOrNumber> non[] = {
      {"Debug rest", wisp::WispText("Debug")}, {"_x1", wisp::WispText("_x1")},
      {"\xC3\xA9t\xC3\xA9", wisp::WispText("\xC3\xA9t\xC3\xA9")},
      {"42", uint8_t{42}},                  {"256", uint8_t{0}},
      {"'x'", std::monostate{}},            {"", std::monostate{}},
  };
  for (auto& [body, want] : non) {
    Lexer lx(body);
    EXPECT_EQ(read_name_or_number(lx), want) << body;
  }
}

TEST(DirectiveReaders, WordsQuotedTextAndPaths) {
  {
    Lexer lx("IfDef  X");
    EXPECT_EQ(read_directive_word(lx), "IfDef");
    // The word reader stops at the blank without passing it, so the blanks have to be skipped
    // before the next word is read.
    skip_blanks(lx);
    EXPECT_EQ(read_directive_word_owned(lx), "X");
    EXPECT_TRUE(lx.is_exhausted());
  }
  // The outer quotes are dropped, but a doubled quote inside stays doubled. A missing closing
  // quote is tolerated, with the text ending at the line break or the end of the body; without an
  // opening quote the result is empty.
  const std::pair<std::string_view, std::string> quoted[] = {
      {"'it''s' rest", "it''s"}, {"'open\nx", "open"}, {"'end", "end"}, {"x'y'", ""}, {"''", ""},
  };
  for (auto& [body, want] : quoted) {
    Lexer lx(body);
    EXPECT_EQ(read_quoted_text(lx), want) << body;
  }
  using S = IncludeStyle;
  // Unlike read_quoted_text, a quoted path keeps its quotes and must be closed on the same line,
  // otherwise there is no path at all. An unquoted path ends at the first blank, so a leading
  // blank gives an empty path, which is not the same as none.
  const std::pair<std::string_view, std::optional<IncludePath>> paths[] = {
      {"", IncludePath{"", S::Plain}},
      {" x", IncludePath{"", S::Plain}},
      {"inc\\part.inc rest", IncludePath{"inc\\part.inc", S::Plain}},
      {"'my file.inc'", IncludePath{"'my file.inc'", S::Quoted}},
      {"'a''b.inc' x", IncludePath{"'a''b.inc'", S::Quoted}},
      {"'my file.inc", std::nullopt},
      {"'my\nfile.inc'", std::nullopt},
      {"*.inc", IncludePath{"*.inc", S::Star}},
  };
  for (auto& [body, want] : paths) {
    Lexer lx(body);
    EXPECT_EQ(read_include_path(lx, IncludeKind::Source), want) << body;
  }
  Lexer res("x.res");
  // The kind passed in is carried into the result.
  EXPECT_EQ(read_include_path(res, IncludeKind::Resource)->kind, IncludeKind::Resource);
  // Extensions come without the dot.
  EXPECT_EQ(default_extension(IncludeKind::Source), "pas");
  EXPECT_EQ(default_extension(IncludeKind::Resource), "res");
  EXPECT_EQ(default_extension(IncludeKind::Object), "obj");
  EXPECT_EQ(message_kind("warn"), MessageKind::Warn);
  EXPECT_EQ(message_kind("Fatal"), MessageKind::Fatal);
  EXPECT_EQ(message_kind("HINT"), MessageKind::Hint);
  EXPECT_EQ(message_kind("error"), MessageKind::Error);
  // An unrecognised word gives None and not an error. The decoder's test for "message info 'x'"
  // relies on this.
  EXPECT_EQ(message_kind("info"), MessageKind::None);
  EXPECT_EQ(text_block_style("crlf"), TextBlockStyle::CrLf);
  EXPECT_EQ(text_block_style("Native"), TextBlockStyle::Native);
  EXPECT_EQ(text_block_style("lf"), TextBlockStyle::Lf);
  EXPECT_EQ(text_block_style("CR"), TextBlockStyle::Cr);
  EXPECT_EQ(text_block_style(""), TextBlockStyle::None);
}

TEST(DirectiveBody, DecodesNamesAndArguments) {
  {
    auto d = decode("IFDEF  Debug");
    EXPECT_EQ(d.kind, K::IfDef);
    EXPECT_EQ(std::get<wisp::WispText>(d.arg).view(), "Debug");
  }
  {
    auto d = decode("I inc\\part.inc");
    EXPECT_EQ(d.kind, K::Include);
    EXPECT_EQ(std::get<IncludeArg>(d.arg).path, (IncludePath{"inc\\part.inc", IncludeStyle::Plain}));
  }
  // An unclosed quote still yields an IncludeArg, only without a path, so the directive is
  // recognised even when its argument is not.
  EXPECT_EQ(std::get<IncludeArg>(decode("INCLUDE 'x.inc").arg).path, std::nullopt);
  {
    auto d = decode("I+");
    // A body that holds only switches has no directive name.
    EXPECT_FALSE(d.named);
    ASSERT_EQ(d.switches.size(), 1u);
    EXPECT_EQ(d.switches[0], SwitchArg::make('I', SwitchState::On, 0));
  }
  {
    auto d = decode("MESSAGE WARN 'careful'");
    EXPECT_EQ(d.kind, K::Message);
    EXPECT_EQ(std::get<MessageArg>(d.arg), (MessageArg{MessageKind::Warn, "careful"}));
  }
  // The kind word is optional. Without one, or with an unknown one such as info, the kind is None
  // and the quoted text is still read.
  EXPECT_EQ(std::get<MessageArg>(decode("Message 'plain'").arg), (MessageArg{MessageKind::None, "plain"}));
  EXPECT_EQ(std::get<MessageArg>(decode("message info 'x'").arg), (MessageArg{MessageKind::None, "x"}));
  EXPECT_EQ(std::get<TextBlockStyle>(decode("TEXTBLOCK CRLF").arg), TextBlockStyle::CrLf);
  EXPECT_EQ(std::get<OnOffArg>(decode("RangeChecks ON").arg), (OnOffArg{SwitchState::On, 0}));
  {
    // The condition of If is left in the lexer, read as tokens in body mode.
    Lexer lx("IF  Defined(X)");
    auto d = decode_directive(lx, true);
    EXPECT_EQ(d.kind, K::If);
    // The first token is already the identifier, so decoding has also passed the two blanks after
    // IF.
    EXPECT_EQ(lx.lex_token(LexMode::DirectiveBody), TokenKind::Ident);
  }
  {
    auto d = decode("BoGuS x");
    EXPECT_TRUE(d.is_unknown());
    // The word keeps the case it was written in.
    EXPECT_EQ(d.word, "BoGuS");
    EXPECT_EQ(d.unknown_name(), "BoGuS");
  }
  {
    // A body starting with a blank is no switch list; the empty word is unknown.
    auto d = decode(" R+");
    EXPECT_TRUE(d.is_unknown());
    EXPECT_EQ(d.word, "");
  }
  // A name that is not valid UTF-8 is reported as empty. Here 0xC3 announces a continuation byte,
  // but 0x28 is not one.
  EXPECT_EQ(decode("\xC3\x28x").unknown_name(), "");
  EXPECT_EQ(decode("\xC0\xAFx").unknown_name(), "");      // overlong
  EXPECT_EQ(decode("\xED\xA0\x80x").unknown_name(), "");  // surrogate
  EXPECT_EQ(decode("x\xE2\x82").unknown_name(), "");      // cut short
  // The same lead byte with a proper continuation byte is kept whole.
  EXPECT_EQ(decode("\xC3\xA9x").unknown_name(), "\xC3\xA9x");
  // A comment inside the body ends the symbol like any other non-word byte.
  EXPECT_EQ(std::get<wisp::WispText>(decode("IFDEF X(* c *)").arg).view(), "X");
  EXPECT_EQ(std::get<wisp::WispText>(decode("DEFINE Y{c}").arg).view(), "Y");
  EXPECT_EQ(std::get<OnOffArg>(decode("RANGECHECKS ON (* c *)").arg), (OnOffArg{SwitchState::On, 0}));
  {
    // After a comma, text that is no switch is a directive name.
    auto d = decode("R+,DEFINE X");
    // The switch read before the comma survives, so one decoded body can carry both switches and a
    // named directive.
    ASSERT_EQ(d.switches.size(), 1u);
    EXPECT_EQ(d.kind, K::Define);
    EXPECT_EQ(std::get<wisp::WispText>(d.arg).view(), "X");
  }
}

struct ApplyCase {
  std::string_view body;
  bool active;
  // A plain function pointer is enough because the lambdas capture nothing. Each starts from a
  // default Opts and names just the fields that should differ.
  Opts (*expect)();
};

TEST(SwitchOptions, BodiesChangeTheRightFields) {
  // A3 is not an allowed size, and A300 arrives as 0, which is not allowed either. Z8 is refused
  // although A8 is accepted, since 8 and 16 are for alignment only. E+ sets old_obj_warn while the
  // long name OldObjWarn does not. F, K and N have no kind, and R5 gives a number to a letter that
  // takes only plus or minus. In "R+ ,Q+" the blank ends the switch list, so Q+ is never applied.
  const ApplyCase cases[] = {
      {"R+,Q-,A4", true, [] { Opts o; o.range_checks = true; o.overflow_checks = false; o.align = 4; return o; }},
      {"A3", true, [] { return Opts{}; }},
      {"A300", true, [] { return Opts{}; }},
      {"A-", true, [] { Opts o; o.align = 1; return o; }},
      {"A+", true, [] { Opts o; o.align = 8; return o; }},
      {"A16", true, [] { Opts o; o.align = 16; return o; }},
      {"Z+", true, [] { Opts o; o.min_enum_size = 4; return o; }},
      {"Z2", true, [] { Opts o; o.min_enum_size = 2; return o; }},
      {"Z8", true, [] { return Opts{}; }},
      {"A8,Z4", true, [] { Opts o; o.min_enum_size = 4; return o; }},
      {"RANGECHECKS ON", true, [] { Opts o; o.range_checks = true; return o; }},
      {"rangechecks off", true, [] { return Opts{}; }},
      {"RANGECHECKS 1", true, [] { return Opts{}; }},
      {"ScopedEnums On", true, [] { Opts o; o.scoped_enums = true; return o; }},
      {"ALIGN 2", true, [] { Opts o; o.align = 2; return o; }},
      {"ALIGN OFF", true, [] { Opts o; o.align = 1; return o; }},
      {"MINENUMSIZE 4", true, [] { Opts o; o.min_enum_size = 4; return o; }},
      {"MINENUMSIZE ON", true, [] { Opts o; o.min_enum_size = 4; return o; }},
      {"MINENUMSIZE 16", true, [] { return Opts{}; }},
      {"NXCOMPAT ON", true, [] { return Opts{}; }},
      {"OldObjWarn ON", true, [] { return Opts{}; }},
      {"E+", true, [] { Opts o; o.old_obj_warn = true; return o; }},
      {"B+,C-,J+,F+,K-,N+", true, [] { Opts o; o.bool_eval = true; o.assertions = false; o.writeable_const = true; return o; }},
      {"R5", true, [] { return Opts{}; }},
      {"R+,A4 trailing", true, [] { Opts o; o.range_checks = true; o.align = 4; return o; }},
      {"R+ ,Q+", true, [] { Opts o; o.range_checks = true; return o; }},
      {"R+,OVERFLOWCHECKS ON", true, [] { Opts o; o.range_checks = true; o.overflow_checks = true; return o; }},
      // Inactive code changes nothing, the long names included.
      {"R+,Q-,A4", false, [] { return Opts{}; }},
      {"RANGECHECKS ON", false, [] { return Opts{}; }},
      {"ALIGN 1", false, [] { return Opts{}; }},
  };
  // The active flag goes to the decoder as well as to apply_switches.
  for (const ApplyCase& c : cases) EXPECT_EQ(run(c.body, c.active), c.expect()) << c.body << " active=" << c.active;
}

TEST(SwitchOptions, LetterAndLongNameSetTheSameField) {
  // Every letter with a boolean field agrees with its long name, both ways.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto kind = letter_switch_kind(letter);
    // A and Z set sizes, and switch_field returns nullptr for them.
    if (!kind || *kind == K::Align || *kind == K::MinEnumSize) continue;
    Opts o;
    bool* f = switch_field(o, *kind);
    // Stops the test here, because the loop below dereferences the result of switch_field without
    // another check.
    ASSERT_NE(f, nullptr) << letter;
    // Both directions are needed. D+ alone would prove nothing, as debug_info is true from the
    // start; D- has to change it.
    for (bool on : {true, false}) {
      Opts set = run(std::string(1, letter) + (on ? "+" : "-"));
      EXPECT_EQ(*switch_field(set, *kind), on) << letter;
      // The long name OldObjWarn sets nothing, so its result would differ from that of E+.
      if (*kind != K::OldObjWarn) {
        Opts by_name = run(std::string(compiler_directive_kind_name(*kind)) + (on ? " ON" : " OFF"));
        EXPECT_EQ(by_name, set) << letter;
      }
    }
  }
}

TEST(SwitchOptions, EveryLongSwitchNameReachesOneField) {
  // Depends on the order of the enum: each kind in this range must either be listed as fieldless
  // below or have a boolean field that its long name sets. Align, MinEnumSize and OldObjWarn meet
  // neither condition, so moving one of them into the range fails the test.
  for (int i = static_cast<int>(K::AllowBind); i <= static_cast<int>(K::ZeroBasedStrings); ++i) {
    const auto k = static_cast<K>(i);
    Opts o;
    bool* f = switch_field(o, k);
    // A new switch without an option field has to be added here as well.
    const bool fieldless = k == K::AllowBind || k == K::AllowIsolation || k == K::HighEntropyVa ||
                           k == K::LargeAddressAware || k == K::NxCompat || k == K::TsAware;
    EXPECT_EQ(f == nullptr, fieldless) << compiler_directive_kind_name(k);
    if (!f) continue;
    const bool before = *f;
    // Asks for the opposite of the default so that the change shows: assertions starts as true, so
    // the body is "Assertions off".
    Opts flipped = run(std::string(compiler_directive_kind_name(k)) + (before ? " off" : " on"));
    // Points into flipped itself, so writing the old value back through it undoes the one expected
    // change. Whatever still differs from a default Opts was changed by mistake.
    bool* g = switch_field(flipped, k);
    EXPECT_EQ(*g, !before) << compiler_directive_kind_name(k);
    *g = before;
    EXPECT_EQ(flipped, Opts{}) << compiler_directive_kind_name(k) << " changed another field";
  }
}

}  // namespace
}  // namespace korvex::lexer
