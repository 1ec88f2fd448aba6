/*
 * Parses small sources that pull in other files and checks the tokens that come out together with
 * the recorded messages. The usual path is to fill a Fixture, open the main file, pull the tokens
 * to the end and then look at the diagnostics, which the reading itself produces. Failed lookups,
 * recursion and the caps on depth, count and size leave the surrounding text intact, so parsing
 * goes on after the directive. Later tests look at positions inside an include, lookup on disk and
 * log records.
 */
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "platform/fs/linux_file_system.h"
#include "support/log/log.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using ::testing::ElementsAre;

struct IncludeCase {
  std::string main_text;
  std::vector<std::pair<std::string, std::string>> files;
  std::string tokens;
  std::vector<std::string> diagnostics;
};

TEST(Includes, NamesAndFailures) {
  // `*.inc` takes its base name from Main.pas and gives Main.inc, and `part` gets .pas although
  // /p/part exists too. Recursion is found along the whole chain of open files: x.inc opens y.inc,
  // whose request for x.inc is refused while the rest of the text is still read.
  const std::vector<IncludeCase> cases = {
      // A plain name keeps its backslash; the file system reads it as a separator.
      {"a {$I inc\\part.inc} c", {{"/p/inc/part.inc", "b"}}, "a b c", {}},
      {"a {$I 'inc\\part.inc'} c", {{"/p/inc/part.inc", "b"}}, "a b c", {}},
      {"a {$INCLUDE 'my part.inc'} c", {{"/p/my part.inc", "b"}}, "a b c", {}},
      {"a {$I *.inc} c", {{"/p/Main.inc", "b"}}, "a b c", {}},
      {"a {$I part} c", {{"/p/part.pas", "b"}, {"/p/part", "wrong"}}, "a b c", {}},
      {"a {$I ..\\up.inc} c", {{"/up.inc", "b"}}, "a b c", {}},
      {"a {$I nested.inc} d", {{"/p/nested.inc", "b {$I sub/inner.inc}"}, {"/p/sub/inner.inc", "c"}}, "a b c d", {}},
      {"a {$I missing.inc} c", {}, "a c", {"x1026 File not found 'missing.inc'"}},
      {"a {$I 'open.inc} c", {}, "a c", {"E2052 Unterminated string"}},
      {"a {$I Main.pas} c", {}, "a c", {"E2245 Recursive include file 'Main.pas'"}},
      {"a {$I self.inc} c", {{"/p/self.inc", "b {$I self.inc}"}}, "a b c", {"E2245 Recursive include file 'self.inc'"}},
      {"a {$I x.inc} d", {{"/p/x.inc", "b {$I y.inc}"}, {"/p/y.inc", "c {$I x.inc}"}}, "a b c d",
       {"E2245 Recursive include file 'x.inc'"}},
      {"{$IFDEF NO}{$I missing.inc}{$ENDIF}a", {}, "a", {}},
      // Defines made in an include file count after it.
      {"{$I defs.inc}{$IFDEF FROMINC}y{$ENDIF}", {{"/p/defs.inc", "{$DEFINE FromInc}"}}, "y", {}},
      // A conditional may span the include boundary.
      {"{$I open.inc}x{$ENDIF}y", {{"/p/open.inc", "{$IFDEF NO}"}}, "y", {}},
  };
  for (const IncludeCase& c : cases) {
    Fixture f;
    for (const auto& [path, text] : c.files) f.add(path, text);
    f.open_text(c.main_text);
    // Pulling the tokens is what runs the directives, so the diagnostics must be compared after
    // this call.
    EXPECT_EQ(f.tokens(), c.tokens) << c.main_text;
    EXPECT_EQ(f.diagnostics(), c.diagnostics) << c.main_text;
  }
}

TEST(Includes, UnreadableFileIsReported) {
  Fixture f;
  // The file exists, so the lookup succeeds and the failure comes from reading its bytes. That
  // gives another message than a missing file does, and the tokens around the directive survive.
  f.add("/p/bad.inc", "\xff\xfe bad");
  f.open_text("a {$I bad.inc} c");
  EXPECT_EQ(f.tokens(), "a c");
  EXPECT_THAT(f.diagnostics(), ElementsAre("x2041 Read error on '\\p\\bad.inc'"));
}

TEST(Includes, ChainsAreCutOffAtAFixedDepth) {
  Fixture f;
  // i0.inc is the first level, so i31.inc is the 32nd and still opens, while its request for
  // i32.inc is refused. The word in i100.inc is out of reach, which leaves `end` as the sole
  // token.
  for (int i = 0; i < 100; ++i) f.add("/p/i" + std::to_string(i) + ".inc", "{$I i" + std::to_string(i + 1) + ".inc}");
  f.add("/p/i100.inc", "deep");
  f.open_text("{$I i0.inc} end");
  EXPECT_EQ(f.tokens(), "end");
  ASSERT_EQ(f.diagnostics().size(), 1u);
  EXPECT_EQ(f.diagnostics()[0], "Include files nested too deeply (more than 32): 'i32.inc'");
}

std::string repeated(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Files that each include the next twice ask for 2^n inclusions from a few
// hundred bytes; the include that crosses the cap is reported once and no
// later one is read.
TEST(Includes, InclusionsPerUnitAreCapped) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string main_text;
    size_t min_x, max_x;  // "x" tokens read before "end"
    std::string diagnostic;  // its start
  };
  std::vector<Case> cases;
  {
    // The count doubles from f0.inc to f20.inc, which would be read 2^20 times, at a depth of 21
    // that stays under the nesting limit. About half of the inclusions are leaves, so some 8192 of
    // the 16384 allowed give an x; the bounds leave room around that.
    Case fan{"fan-out", {}, "{$I f0.inc} end", kMaxIncludes / 4, kMaxIncludes,
             "Too many include files in one unit (more than 16384): 'f"};
    for (int i = 0; i < 20; ++i)
      fan.files.push_back({fmt::format("/p/f{}.inc", i), fmt::format("{{$I f{0}.inc}}{{$I f{0}.inc}}", i + 1)});
    fan.files.push_back({"/p/f20.inc", "x"});
    cases.push_back(std::move(fan));
  }
  cases.push_back({"flat", {{"/p/x.inc", "x"}}, repeated("{$I x.inc}", kMaxIncludes + 5) + " end", kMaxIncludes,
                   kMaxIncludes, "Too many include files in one unit (more than 16384): 'x.inc'"});
  // big.inc alone is one byte over the limit. The x.inc before it is read and the one after it is
  // not, which is why the count must be exactly 1.
  cases.push_back({"one long text",
                   {{"/p/big.inc", std::string(kMaxIncludedBytes + 1, ' ')}, {"/p/x.inc", "x"}},
                   "{$I x.inc}{$I big.inc}{$I x.inc} end", 1, 1,
                   "Included text too long in one unit (more than 32 MiB): 'big.inc'"});
  for (const Case& c : cases) {
    Fixture f;
    for (const auto& [path, text] : c.files) f.add(path, text);
    f.open_text(c.main_text);
    const std::string tokens = f.tokens();
    ASSERT_TRUE(tokens.ends_with("end")) << c.name;
    const size_t x = static_cast<size_t>(std::count(tokens.begin(), tokens.end(), 'x'));
    EXPECT_GE(x, c.min_x) << c.name;
    EXPECT_LE(x, c.max_x) << c.name;
    ASSERT_EQ(f.diagnostics().size(), 1u) << c.name;
    EXPECT_TRUE(f.diagnostics()[0].starts_with(c.diagnostic)) << c.name << ": " << f.diagnostics()[0];
  }
}

// The body pass goes on counting where the head stopped.
TEST(Includes, TheCapCountsHeadAndBodyTogether) {
  Fixture f;
  f.add("/p/x.inc", "");
  // This is 8193 directives: the interface alone stays under 16384, and the implementation brings
  // the sum to 16386, past the cap.
  const std::string half = repeated("{$I x.inc}", kMaxIncludes / 2 + 1);
  f.add("/p/Main.pas", "unit Main; interface " + half + " implementation " + half + " end.");
  Parser& head = f.open("/p/Main.pas");
  ASSERT_FALSE(parse_catching_panics(head, SourceKind::Unit));
  EXPECT_TRUE(f.diagnostics().empty());
  // The body gets an analyser of its own, so its messages are apart from those of the head. The
  // raw pointer is taken before the move because the body parser owns the object afterwards.
  auto body_sema = f.sema->for_body();
  RecordingSema* body_records = body_sema.get();
  Parser body = Parser::new_for_implementation(std::move(body_sema), std::move(head).finish());
  ASSERT_EQ(parse_implementation_catching_panics(body, SourceKind::Unit).index(), 0u);
  EXPECT_THAT(body_records->diagnostic_messages(),
              ElementsAre("Too many include files in one unit (more than 16384): 'x.inc'"));
}

TEST(Includes, TokensOfAnIncludeMapBackToItsFile) {
  Fixture f;
  f.add("/p/part.inc", "\n  Foo Bar");
  f.open_text("a {$I part.inc}\n;");
  Parser& p = *f.parser;
  p.read_first_token();
  p.bump();
  const Token foo = p.token();
  EXPECT_GE(foo.start, source::kFirstIncludePos);
  EXPECT_EQ(f.sema->range_text(foo.start, foo.len), "Foo");
  p.expect(lexer::TokenKind::Semicolon);  // reported at Foo, inside the include
  ASSERT_EQ(f.sema->diagnostics.size(), 1u);
  const RecordedDiagnostic& d = f.sema->diagnostics[0];
  EXPECT_EQ(f.sema->file_path(d.file), "\\p\\part.inc");
  EXPECT_EQ(d.line, 1u);
  EXPECT_EQ(f.sema->calls, std::vector<std::string>{"add_include part.inc"});
}

TEST(Includes, FoundOnDiskThroughBackslashesAndAnotherLetterCase) {
  // This test reads real files, so it builds the analyser and the parser by hand instead of
  // through a Fixture. The loop puts a blank after each token, hence the blank at the end of the
  // expected text.
  platform::fs::LinuxFileSystem fs;
  const std::string main = std::string(LUMENAR_TESTDATA_DIR) + "/include/Main.pas";
  auto sema = std::make_unique<RecordingSema>(fs, main);
  RecordingSema* s = sema.get();
  Parser p(std::move(sema), ParseMode::normal(false));
  std::string text;
  p.read_first_token();
  while (!p.at(lexer::TokenKind::EndOfFile)) {
    text += s->range_text(p.token().start, p.token().len) + " ";
    p.bump();
  }
  EXPECT_EQ(text, "program Main ; const FromPart = 1 ; const FromPas = 2 ; begin end . ");
  EXPECT_TRUE(s->diagnostics.empty());
  EXPECT_EQ(s->calls, (std::vector<std::string>{"add_include Part.inc", "add_include part.pas"}));
}

// Placing a directive reads the line starts of its whole file, which only
// the log needs: none are placed while nothing takes the parser's records.
struct PlacementCountingSema : RecordingSema {
  using RecordingSema::RecordingSema;
  std::string describe_location(source::SourcePos pos) override {
    ++placed;
    return RecordingSema::describe_location(pos);
  }
  int placed = 0;
};

TEST(Includes, DirectivesArePlacedOnlyForTheLog) {
  const std::string text = "{$DEFINE A}{$UNDEF A}{$DEFINE}\n{$I part.inc} y";
  {
    // This run ends before the Capture below exists, so nothing takes the records and the count
    // must stay 0.
    Fixture f;
    f.add("/p/part.inc", "x");
    f.open_text<PlacementCountingSema>(text);
    EXPECT_EQ(f.tokens(), "x y");
    EXPECT_EQ(static_cast<PlacementCountingSema*>(f.sema)->placed, 0);
  }
  support::log::Capture log;
  Fixture f;
  f.add("/p/part.inc", "x");
  f.open_text<PlacementCountingSema>(text);
  EXPECT_EQ(f.tokens(), "x y");
  EXPECT_EQ(static_cast<PlacementCountingSema*>(f.sema)->placed, 4);
  EXPECT_TRUE(log.contains("Main.pas:1:1 Define symbol 'A'"));
  EXPECT_TRUE(log.contains("Main.pas:1:12 Undefine symbol 'A'"));
  EXPECT_TRUE(log.contains("Main.pas:1:22 Ignore '{$DEFINE}'"));
  EXPECT_TRUE(log.contains("Main.pas:2:1 Resolved file `part.inc` to `"));
}

}  // namespace
}  // namespace korvex::parser
