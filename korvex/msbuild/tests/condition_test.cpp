/*
 * Checks project-file conditions from tokens to result: first the lexer's token lists, then whole
 * conditions run against a few properties and a fake file system. A condition that cannot be
 * parsed or typed yields false plus a warning, so the tests read the captured log to tell that
 * false from an ordinary one. The later tests cover how Exists resolves paths, how very deep
 * nesting is refused and how error text is escaped.
 */
#include "korvex/msbuild/condition.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

using Kind = ConditionToken::Kind;
using support::log::Capture;
using support::log::Level;
using testing::FakeFileSystem;

TEST(ConditionLexer, Tokens) {
  struct Case {
    std::string_view text;
    std::vector<ConditionToken> tokens;
  };
  // The longest operator wins, so `!<<=>>=` splits into `!`, `<`, `<=`, `>` and `>=`. A character
  // that starts no token becomes a Stray token instead of failing the lexer, and an unclosed quote
  // or `$(` runs to the end of the text.
  const Case cases[] = {
      {"'$(Config)'=='Release'", {{Kind::Str, "$(Config)"}, {Kind::Eq, ""}, {Kind::Str, "Release"}}},
      {"$( Cfg_2 ) != ''", {{Kind::Property, "Cfg_2"}, {Kind::NotEq, ""}, {Kind::Str, ""}}},
      {"!<<=>>=", {{Kind::Not, ""}, {Kind::Lt, ""}, {Kind::LtEq, ""}, {Kind::Gt, ""}, {Kind::GtEq, ""}}},
      {"a=b", {{Kind::Ident, "a"}, {Kind::Stray, "="}, {Kind::Ident, "b"}}},
      {"$x", {{Kind::Stray, "$"}, {Kind::Ident, "x"}}},
      {"AND Or and_x", {{Kind::And, ""}, {Kind::Or, ""}, {Kind::Ident, "and_x"}}},
      {"12abc", {{Kind::Number, "", 12}, {Kind::Ident, "abc"}}},
      {"0x1F -5 0X10", {{Kind::Number, "", 31}, {Kind::Number, "", -5}, {Kind::Number, "", 16}}},
      {"-9223372036854775808", {{Kind::Number, "", INT64_MIN}}},
      {"Exists(a-b,_c)", {{Kind::Ident, "Exists"}, {Kind::LParen, ""}, {Kind::Ident, "a-b"}, {Kind::Comma, ""},
                          {Kind::Ident, "_c"}, {Kind::RParen, ""}}},
      {"'abc", {{Kind::Str, "abc"}}},
      {"$(Unclosed", {{Kind::Property, "Unclosed"}}},
      // Unicode white space separates; other characters are stray.
      {"'a'\u00a0==\u3000'b' \u00e9", {{Kind::Str, "a"}, {Kind::Eq, ""}, {Kind::Str, "b"}, {Kind::Stray, "\u00e9"}}},
  };
  for (const Case& c : cases) {
    auto tokens = lex_condition(c.text);
    // Stops here on failure because the next line dereferences the optional.
    ASSERT_TRUE(tokens.has_value()) << c.text;
    EXPECT_EQ(*tokens, c.tokens) << c.text;
  }
  // Malformed numbers fail the whole text, unlike stray characters. The last entry is 2^63, one
  // more than the largest signed 64-bit value, while the table above accepts -2^63 as the
  // smallest.
  for (std::string_view bad : {"-", "0x", "'a' == 0xg", "99999999999999999999", "0x8000000000000000"})
    EXPECT_FALSE(lex_condition(bad).has_value()) << bad;
}

// The current file sits in C:\Projects\App, so relative names in Exists are looked up there unless
// a test changes current_file.
struct Fixture {
  FakeFileSystem fs;
  EvaluationContext ctx{"C:\\Projects\\App\\App.dproj", {}, fs};
};

TEST(Condition, EvaluatesTable) {
  struct Case {
    std::string_view text;
    bool value;
    std::string_view warning;  // empty: no warning expected
  };
  // `and` binds tighter than `or`: false or (true and false) is false, while the parenthesised
  // (false or true) and true is true. `!` binds tighter than `==`, so `!'a'=='b'` fails on its
  // operand type. The right side is skipped once the left decides, which is why an unknown
  // function there gives no warning. Ordering compares numbers, so '10' > '9' holds, but `==` on
  // two quoted texts compares text, so '1' and '01' differ.
  const Case cases[] = {
      {"'$(Config)'=='Release' or '$(Cfg_2)'!=''", true, ""},
      {"'$(Config)'=='release'", true, ""},
      {"'$(Base)'!=''", false, ""},
      {"$(Base)!=''", false, ""},
      {"$(Platform)=='Win64'", true, ""},
      {"'a'=='a' and 'b'=='c' or 'd'=='d'", true, ""},
      {"'a'=='b' or 'c'=='c' and 'd'=='e'", false, ""},
      {"('a'=='b' or 'c'=='c') and 'd'=='d'", true, ""},
      {"!'a'=='b'", false, "Failed to evaluate the condition. TypeError(\"expected scalar operand\")"},
      {"!('a'=='b')", true, ""},
      {"!!('a'=='a')", true, ""},
      {"true", false, "Failed to parse condition `true` in C:\\Projects\\App\\App.dproj"},
      {"'a'=='a' and Foo('x')", false, "Failed to evaluate the condition. UnknownFunction(\"Foo\")"},
      {"'a'=='b' and Foo('x')", false, ""},
      {"'a'=='a' or Foo('x')", true, ""},
      {"'10' > '9'", true, ""},
      {"'10' >= '10' and '9' <= '10' and '-3' < '+2'", true, ""},
      {"'9' > '10'", false, ""},
      {"'10' > 'x'", false, "TypeError(\"expected numeric operand\")"},
      {"' 10' > '9'", false, "TypeError(\"expected numeric operand\")"},
      {"'0x10' > '9'", false, "TypeError(\"expected numeric operand\")"},
      {"0x10 == '16'", true, ""},
      {"010 == '10'", true, ""},
      {"'1' == '01'", false, ""},
      {"$(Count) > 2", true, ""},
      {"'abc'=='abc", true, ""},
      {"'a'=='a' )", true, ""},
      {"'true'", false, "Failed to evaluate the condition. TypeError(\"Expect boolean condition\") condition=\"'true'\""},
      {"$(Flag)", false, "Expect boolean condition"},
      {"HasTrailingSlash('$(OutDir)')", true, ""},
      {"HASTRAILINGSLASH('$(UnixDir)')", true, ""},
      {"HasTrailingSlash('$(Config)')", false, ""},
      {"HasTrailingSlash('')", false, ""},
      {"HasTrailingSlash('a','b')", false, "TypeError(\"HasTrailingSlash expects single argument.\")"},
      {"HasTrailingSlash(!'a')", false, "expected scalar operand"},
      {"Exists()", false, "TypeError(\"Exists expects single argument.\")"},
      {"Exists('a','b')", false, "TypeError(\"Exists expects single argument.\")"},
      {"exists('file.inc')", true, ""},
      {"EXISTS('sub\\deep.inc')", true, ""},
      {"Exists('missing.inc')", false, ""},
      {"Exists('$(OutDir)x.inc')", true, ""},
      // Parse errors and the implementer's choices for missing operands.
      {"", false, "Failed to parse condition ``"},
      {"'a'==", false, "Failed to parse condition"},
      {"!", false, "Failed to parse condition"},
      {"'a' == == 'b'", false, "Failed to parse condition"},
      {"('a'=='a'", false, "Failed to parse condition"},
      {"Exists('a'", false, "Failed to parse condition"},
      {"Exists('a' 'b')", false, "Failed to parse condition"},
      {"'a' = 'a'", false, "Expect boolean condition"},  // the stray `=` ends the expression
      {"@ == 'a'", false, "Failed to parse condition"},
      {"- == '1'", false, "Failed to parse condition"},
      {"99999999999999999999 == 1", false, "Failed to parse condition"},
      {"'a\\\"b'=='a' and Fo\"o('x')", false, "Failed to parse condition"},
  };
  for (const Case& c : cases) {
    // Each row gets its own fixture and log capture, so a warning from one row cannot be counted
    // in the next.
    Fixture f;
    // The upper-case value makes the rows comparing with 'Release' and 'release' prove that `==`
    // ignores case. Base and Cfg_2 stay undefined, so they expand to empty text.
    f.ctx.properties.insert("Config", "RELEASE");
    f.ctx.properties.insert("Platform", "win64");
    f.ctx.properties.insert("OutDir", "C:\\Projects\\App\\");
    f.ctx.properties.insert("UnixDir", "/tmp/out/");
    f.ctx.properties.insert("Count", "3");
    f.ctx.properties.insert("Flag", "true");
    f.fs.add("C:\\Projects\\App\\file.inc", "");
    f.fs.add("C:\\Projects\\App\\sub\\deep.inc", "");
    f.fs.add("C:\\Projects\\App\\x.inc", "");
    Capture cap;
    EXPECT_EQ(evaluate_condition(c.text, f.ctx), c.value) << c.text;
    const auto warnings = cap.messages(Level::Warn);
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.text << ": " << (warnings.empty() ? "" : warnings[0]);
    } else {
      // Exactly one warning is required, and the check must be fatal because warnings[0] is read
      // next.
      ASSERT_EQ(warnings.size(), 1u) << c.text;
      // A substring match lets a row name only the part of the message that matters to it.
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.text << ": " << warnings[0];
      // Condition warnings share the log target that property evaluation uses.
      EXPECT_EQ(cap.records()[0].target, "korvex_msbuild::property::eval");
    }
  }
}

TEST(Condition, ExistsResolvesAgainstTheCurrentFile) {
  Fixture f;
  f.fs.add("C:\\Projects\\Shared\\Base.optset", "");
  // Moving current_file to another folder stands for evaluating inside an imported file: the same
  // relative name now resolves to C:\Projects\Shared, where the file exists.
  f.ctx.current_file = "C:\\Projects\\Shared\\Import.targets";
  EXPECT_TRUE(evaluate_condition("Exists('Base.optset')", f.ctx));
  // The fake records queried paths with forward slashes, so the expected text uses them although
  // the condition was written with backslashes.
  EXPECT_TRUE(f.fs.exists_calls.contains("C:/Projects/Shared/Base.optset"));
  // An absolute argument replaces the directory.
  EXPECT_TRUE(evaluate_condition("Exists('C:\\Projects\\Shared\\Base.optset')", f.ctx));
  f.ctx.current_file = "C:\\Projects\\App\\App.dproj";
  // Back in the App folder the name becomes C:\Projects\App\Base.optset, which was not added.
  EXPECT_FALSE(evaluate_condition("Exists('Base.optset')", f.ctx));
  // Joined, not normalised: the file system decides what ".." means.
  EXPECT_TRUE(evaluate_condition("Exists('..\\Shared\\Base.optset')", f.ctx));
  // The recorded path still holds the `..`, which shows that it was not collapsed before the
  // query.
  EXPECT_TRUE(f.fs.exists_calls.contains("C:/Projects/App/../Shared/Base.optset"));
}

TEST(Condition, HostileNestingIsAParseErrorNotACrash) {
  Fixture f;
  Capture cap;
  EXPECT_FALSE(evaluate_condition(std::string(100000, '('), f.ctx));
  // An even number of `!` before a true comparison would give true if it were evaluated, so false
  // here means the nesting was refused.
  EXPECT_FALSE(evaluate_condition(std::string(100000, '!') + "('a'=='a')", f.ctx));
  std::string chain = "'a'=='a'";
  for (int i = 0; i < 5000; ++i) chain += " and 'a'=='a'";
  // A flat chain is limited too: all 5001 terms are true, so false can only come from a rejection.
  EXPECT_FALSE(evaluate_condition(chain, f.ctx));
  // One warning for each of the three rejected conditions.
  EXPECT_EQ(cap.messages(Level::Warn).size(), 3u);
  // Nesting of ordinary depth still evaluates.
  EXPECT_TRUE(evaluate_condition(std::string(50, '(') + "'a'=='a'" + std::string(50, ')'), f.ctx));
}

TEST(Condition, ErrorTextEscapesQuotesAndBackslashes) {
  // The name a"b\c must come out as a\"b\\c: the quote and the backslash each gain a backslash
  // before the text is put in quotes.
  EXPECT_EQ(eval_error_text(UnknownFunction{"a\"b\\c"}), "UnknownFunction(\"a\\\"b\\\\c\")");
  EXPECT_EQ(eval_error_text(TypeError{"Expect boolean condition"}), "TypeError(\"Expect boolean condition\")");
}

}  // namespace
}  // namespace korvex::msbuild
