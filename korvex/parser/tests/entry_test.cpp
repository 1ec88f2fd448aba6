/*
 * Checks how the guarded entry points end a parse early. parse_catching_panics reads the head of a
 * source and parse_implementation_catching_panics its body; both hand back a ParsePayload where a
 * code-insight stop, a cancellation or a panic cut the parse short. An empty result from the head
 * means that the body can follow, on the same parser or on a new one built from the finished head.
 * The tests also check what is left behind: the completion context, the defines, the parser's
 * position and the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/tests/test_grammar.h"
#include "support/log/log.h"

namespace korvex::parser {
namespace {

using test_support::Fixture;
using test_support::main_file;

// pos counts the characters before the cursor, so 0 is the start of the text and its length is the
// end. Token positions, in contrast, start at 1.
ParseMode kibitz_at(KibitzMode mode, uint32_t pos) { return ParseMode::code_insight({mode, main_file(), pos}); }

struct StopCase {
  std::string text;
  SourceKind kind;
  KibitzMode mode;
  // In "unit X; interface uses System.Gen", 30 stands just after the dot: 23 characters before the
  // name plus 7 for "System.".
  uint32_t pos;
  std::string completion;  // debug form of the completion kind left behind
};

// Each row must stop at the cursor, in the head or in the body, and hand back the mode it was
// started with. The completion kind is read from the analyser's context, not from the payload.
TEST(Guard, CodeInsightStopsEndInThePayload) {
  const std::vector<StopCase> cases = {
      {"unit X;", SourceKind::Unit, KibitzMode::Completion, 0, "Token(Unit)"},
      {"program P;", SourceKind::Program, KibitzMode::Completion, 0, "TokenClass(ProgramOrLibrary)"},
      {"package P;\n", SourceKind::Package, KibitzMode::Completion, 11, "TokenClass(PackageBody)"},
      {"unit X; interface uses ", SourceKind::Unit, KibitzMode::Completion, 23, "UnitRef(Unit(Intf))"},
      {"unit X; interface uses System.Gen", SourceKind::Unit, KibitzMode::Completion, 30,
       "UnitRef(Unit(Intf))"},
      {"unit X; interface {$", SourceKind::Unit, KibitzMode::Completion, 20, "CompilerDirective"},
      // Hovering after the interface declarations: they end at the cursor
      // without a stop, so the head ends there and the body stops where it
      // expects `implementation`.
      {"unit X; interface\n", SourceKind::Unit, KibitzMode::Hover, 18, "None"},
      // A cursor past the end of the text stands at its end.
      {"unit X; interface\n", SourceKind::Unit, KibitzMode::Hover, 100000, "None"},
  };
  for (const StopCase& c : cases) {
    Fixture f;
    f.open_text(c.text, kibitz_at(c.mode, c.pos));
    std::optional<ParsePayload> payload = parse_catching_panics(*f.parser, c.kind);
    if (!payload) {
      // Reached when the head ended without a stop, as in the hover rows; the same parser goes on
      // with the body.
      ImplResult body = parse_implementation_catching_panics(*f.parser, c.kind);
      // Index 1 of the result is the payload, the case in which the body was cut short.
      if (body.index() == 1) payload = std::get<1>(std::move(body));
    }
    ASSERT_TRUE(payload) << c.text;
    ASSERT_TRUE(payload->is_kibitz()) << c.text;
    EXPECT_EQ(std::get<KibitzMode>(payload->value), c.mode) << c.text;
    EXPECT_EQ(debug_text(f.sema->kibitz_context().completion_kind), c.completion) << c.text;
  }
}

// Position 39 is just after the second dot (23 + 16). The prefix keeps that dot and leaves out
// "Col", the part under the cursor.
TEST(Guard, CompletionInsideADottedNameRecordsThePrefix) {
  Fixture f;
  f.open_text("unit X; interface uses System.Generics.Col", kibitz_at(KibitzMode::Completion, 39));
  ASSERT_TRUE(parse_catching_panics(*f.parser, SourceKind::Unit));
  EXPECT_EQ(f.sema->kibitz_context().qualified_ident_prefix, "System.Generics.");
}

// The cursor at 26 touches just "Foo", yet the unit is recorded as Foo.Bar. Being the last call,
// it also shows that the analyser was told nothing after it.
TEST(Guard, HoverOnAUsedUnitReadsTheWholeNameThenStops) {
  Fixture f;
  f.open_text("unit X; interface uses Foo.Bar; implementation end.", kibitz_at(KibitzMode::Definition, 26));
  const auto payload = parse_catching_panics(*f.parser, SourceKind::Unit);
  ASSERT_TRUE(payload && payload->is_kibitz());
  EXPECT_EQ(f.sema->calls.back(), "use_unit Foo.Bar");
}

TEST(Guard, KibitzBodyPassAlwaysEndsAtTheCursor) {
  Fixture f;
  f.add("/p/Main.pas", "unit X; interface implementation end.");
  // 37 is the length of the text, so the head completes without meeting the cursor and the stop
  // falls to the body pass.
  Parser& head = f.open("/p/Main.pas", kibitz_at(KibitzMode::Hover, 37));
  ASSERT_FALSE(parse_catching_panics(head, SourceKind::Unit));
  auto body_sema = f.sema->for_body();
  // finish() consumes the head parser, so the body's analyser is made first and head must not be
  // used afterwards.
  Parser body = Parser::new_for_implementation(std::move(body_sema), std::move(head).finish());
  const ImplResult r = parse_implementation_catching_panics(body, SourceKind::Unit);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_TRUE(std::get<1>(r).is_kibitz());
}

// A plain type with no base class, so the guard has to carry an exception it knows nothing about.
struct TestCancelled {
  int at;
};

class CancelAfter : public CancelCheck {
 public:
  explicit CancelAfter(int n) : left_(n) {}
  // Lets n calls pass and throws on the next. With n = 1 the first call lowers left_ to 0 and
  // returns; the second lowers it to -1 and throws, as would later ones.
  void unwind_if_cancelled() override {
    if (--left_ < 0) throw TestCancelled{left_};
  }
  int left_;
};

TEST(Guard, CancellationEndsInThePayloadAndIsThrownAgainByTheCaller) {
  Fixture f;
  f.add("/p/Main.pas", "unit X; interface {$DEFINE A} {$DEFINE B} implementation end.");
  CancelAfter cancel(1);
  Parser& p = f.open("/p/Main.pas", ParseMode::normal(true), &cancel);
  const auto payload = parse_catching_panics(p, SourceKind::Unit);
  ASSERT_TRUE(payload);
  // Index 2 holds a foreign exception, index 1 a support::Panic.
  ASSERT_EQ(payload->value.index(), 2u);
  // The defines show where the parse ended: A was recorded before the check that threw, B was not
  // reached.
  EXPECT_TRUE(f.parser->defines().contains("A"));
  EXPECT_FALSE(f.parser->defines().contains("B"));
  EXPECT_THROW(payload->rethrow(), TestCancelled);
}

TEST(Guard, PanicsAreLoggedAndReturned) {
  support::log::Capture log;
  Fixture f;
  f.add("/p/Main.pas", "unit X; interface implementation end.");
  Parser& p = f.open("/p/Main.pas", ParseMode::normal(true));
  // Replaces the declarations step, so the panic comes from the middle of the head.
  p.hooks().declarations = [](Parser&, DeclContext) { support::panic("boom"); };
  const auto payload = parse_catching_panics(p, SourceKind::Unit);
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->value.index(), 1u);
  EXPECT_EQ(std::get<support::Panic>(payload->value).message, "boom");
  // The message is matched in pieces because the thread name and line number vary. The file name
  // is this test's, since the panic is raised in the lambda above.
  bool logged = false;
  for (const auto& m : log.messages(support::log::Level::Error))
    logged = logged || (m.rfind("thread '", 0) == 0 && m.find("' panicked at 'boom': ") != std::string::npos &&
                        m.find("entry_test.cpp:") != std::string::npos);
  EXPECT_TRUE(logged);
  // The parser is left whole for the caller's report.
  EXPECT_EQ(f.parser->current_location(), "\\p\\Main.pas:1:19");
}

// A code-insight stop ends every cursor parse: a trace line, never an
// error that reads like a crash.
TEST(Guard, StopsLeaveOnlyATraceLine) {
  support::log::Capture log;
  Fixture f;
  f.open_text("unit X;", kibitz_at(KibitzMode::Hover, 0));
  ASSERT_TRUE(parse_catching_panics(*f.parser, SourceKind::Unit));
  EXPECT_TRUE(log.messages(support::log::Level::Warn).empty());
  EXPECT_TRUE(log.messages(support::log::Level::Error).empty());
  EXPECT_FALSE(log.contains("panic"));
  bool traced = false;
  // Matched by prefix, because the location that follows depends on the parse.
  for (const auto& m : log.messages(support::log::Level::Trace)) traced = traced || m.starts_with("code-insight stop at ");
  EXPECT_TRUE(traced);
}

TEST(Guard, KibitzOutsideACodeInsightParseIsABrokenInvariant) {
  ParseMode m = ParseMode::normal(false);
  try {
    abort_at_kibitz(m);
    // Reached if the call returns, which it must not do in a normal parse.
    FAIL();
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "Expect kibitz mode");
  }
}

}  // namespace
}  // namespace korvex::parser
