// What the declaration readers do with the analyser's answers: forward
// classes completed in their type section, implementations completing the
// overload whose parameters match, special names of class constructors,
// method resolution clauses with type arguments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvex/parser/tests/answering_sema.h"
#include "korvex/parser/tests/fixture.h"
#include "korvex/parser/tests/test_grammar.h"
#include "korvex/parser/unit_parser.h"

namespace korvex::parser {
namespace {

using test_support::AnsweringSema;
using test_support::Fixture;
using ::testing::ElementsAre;

struct LinkedParse {
  Fixture f;
  AnsweringSema* sema = nullptr;
  std::string text;
  std::optional<syntax::SyntaxTree> tree;

  std::optional<ParsePayload> payload;

  explicit LinkedParse(std::string t, bool with_tree = false, bool skim = true)
      : LinkedParse(std::move(t), ParseMode::normal(with_tree, skim)) {}
  LinkedParse(std::string t, ParseMode mode) : text(std::move(t)) {
    f.open_text<AnsweringSema>(text, mode);
    sema = static_cast<AnsweringSema*>(f.sema);
    payload = parse_catching_panics(*f.parser, SourceKind::Unit);
    if (payload) return;
    ImplResult r = parse_implementation_catching_panics(*f.parser, SourceKind::Unit);
    if (r.index() == 0) {
      tree = std::move(std::get<0>(r));
    } else {
      payload = std::get<1>(std::move(r));
    }
  }
  // Position of the n-th occurrence of `what` (unit positions count from 1).
  source::SourcePos pos(std::string_view what, int n = 1) const {
    size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) at = text.find(what, at == std::string::npos ? 0 : at + 1);
    return static_cast<source::SourcePos>(at + 1);
  }
  std::vector<std::string> calls_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& c : sema->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(0, c.find(" payload")));
    return out;
  }
  // The symbol number a declaration got: calls before it count symbols.
  uint32_t sym_of(std::string_view name, int n = 1) const {
    uint32_t sym = 1;  // the unit
    int seen = 0;
    for (const auto& c : sema->calls) {
      if (c.rfind("declare_symbol ", 0) != 0) continue;
      ++sym;
      if (c.compare(15, name.size() + 1, std::string(name) + " ") == 0 && ++seen == n) return sym;
    }
    return 0;
  }
};

TEST(DeclLinking, ImplementationCompletesTheOverloadWhoseParametersMatch) {
  LinkedParse u(
      "unit U;\ninterface\ntype\n  TFoo = class\n"
      "    procedure Bar(X: Integer); overload;\n"
      "    procedure Bar(S: TName); overload;\n"
      "  end;\n"
      "implementation\n"
      "procedure TFoo.Bar(S: TName);\nbegin\nend;\n"
      "procedure TFoo.Baz;\nbegin\nend;\n"
      "end.");
  EXPECT_TRUE(u.f.diagnostics().empty()) << u.f.diagnostics()[0];
  // Bar is declared twice in the class and not again by its implementation;
  // Baz, which the class does not declare, becomes a routine of its own.
  EXPECT_THAT(u.calls_starting("declare_symbol"),
              ElementsAre("declare_symbol TFoo code=5", "declare_symbol Bar code=8", "declare_symbol Bar code=8",
                          "declare_symbol Baz code=8"));
  // The implementation's S is linked to the second Bar's parameters.
  ASSERT_EQ(u.sema->linked.size(), 1u);
  EXPECT_THAT(u.sema->linked.begin()->second, ElementsAre(u.pos("S: TName", 2)));
  // Its location is recorded once more, over the implementation.
  const uint32_t bar2 = u.sym_of("Bar", 2);
  const std::string impl_loc = fmt::format("add_loc {} {}..{} name {}+3", bar2, u.pos("procedure TFoo.Bar"),
                                           u.pos("end;\nprocedure TFoo.Baz") + 4, u.pos("Bar(S", 2));
  EXPECT_NE(std::find(u.sema->calls.begin(), u.sema->calls.end(), impl_loc), u.sema->calls.end()) << impl_loc;
  // Baz is declared while the class's scope is open.
  const auto& calls = u.sema->calls;
  const auto baz = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.rfind("declare_symbol Baz", 0) == 0;
  });
  const auto container = std::find(std::make_reverse_iterator(baz), calls.rend(), "push_scope 3");
  EXPECT_NE(container, calls.rend());
  EXPECT_EQ(std::find(std::make_reverse_iterator(baz), container, "end_scope"), container);
}

TEST(DeclLinking, ForwardClassIsCompletedInItsTypeSection) {
  LinkedParse u(
      "unit U;\ninterface\ntype\n"
      "  TFoo = class;\n"
      "  TBar = class F: TFoo; end;\n"
      "  TFoo = class end;\n"
      "implementation\nend.");
  EXPECT_TRUE(u.f.diagnostics().empty()) << u.f.diagnostics()[0];
  EXPECT_THAT(u.calls_starting("declare_symbol"),
              ElementsAre("declare_symbol TFoo code=5", "declare_symbol TBar code=5", "declare_symbol F code=7"));
  // Both declarations record their ranges on the one symbol.
  const uint32_t foo = u.sym_of("TFoo");
  EXPECT_THAT(u.calls_starting(fmt::format("add_loc {} ", foo)),
              ElementsAre(fmt::format("add_loc {} {}..{} name {}+4", foo, u.pos("TFoo"), u.pos("TBar") - 3,
                                      u.pos("TFoo")),
                          fmt::format("add_loc {} {}..{} name {}+4", foo, u.pos("TFoo = class end"),
                                      u.pos("implementation") - 1, u.pos("TFoo = class end"))));
}

TEST(DeclLinking, RoutineNamesAreLookedUpPartByPart) {
  struct Case {
    std::string heading;
    std::vector<std::string> lookups;
  };
  // Type ids: TFoo's class type is the first type the analyser makes.
  const std::vector<Case> cases = {
      // A class constructor is found under its stored special name first.
      {"class constructor TFoo.Create;",
       {"lookup_routine_name 0 TFoo", "lookup_routine_name 1 Create@", "lookup_routine_name 1 Create"}},
      {"constructor TFoo.Create;", {"lookup_routine_name 0 TFoo", "lookup_routine_name 1 Create"}},
      // An unknown qualifier leaves the name unqualified.
      {"procedure TNone.P;", {"lookup_routine_name 0 TNone", "lookup_routine_name 0 P"}},
  };
  for (const Case& c : cases) {
    LinkedParse u("unit U;\ninterface\ntype TFoo = class end;\nimplementation\n" + c.heading + " begin end;\nend.");
    EXPECT_EQ(u.calls_starting("lookup_routine_name"), c.lookups) << c.heading;
    EXPECT_TRUE(u.f.diagnostics().empty()) << c.heading << ": " << u.f.diagnostics()[0];
  }
}

TEST(DeclLinking, MethodResolutionReadsItsTypeArguments) {
  LinkedParse u(
      "unit U;\ninterface\ntype\n  TFoo = class(TInterfacedObject, IList<Integer>)\n"
      "    function IList<Integer>.GetItem = GetIntItem;\n"
      "    procedure Gen<T>(X: T);\n"
      "  end;\n"
      "implementation\nend.",
      true);
  EXPECT_TRUE(u.f.diagnostics().empty()) << u.f.diagnostics()[0];
  // In the heritage list and again in the clause, the argument is resolved
  // as a type before the interface it selects.
  const std::vector<std::string> resolved = u.calls_starting("resolve_type_name");
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < resolved.size(); ++i)
    pairs += resolved[i] == "resolve_type_name Integer" && resolved[i + 1] == "resolve_type_name IList";
  EXPECT_EQ(pairs, 2u) << testing::PrintToString(resolved);
  EXPECT_THAT(u.calls_starting("add_method_resolution"), ElementsAre("add_method_resolution"));
  // The generic method is a declaration, not a resolution clause.
  EXPECT_THAT(u.calls_starting("declare_symbol Gen"), ElementsAre("declare_symbol Gen code=8"));
  ASSERT_TRUE(u.tree);
  const std::vector<int> kinds = test_support::node_kinds(*u.tree);
  const auto resolution = std::find(kinds.begin(), kinds.end(), static_cast<int>(syntax::NodeKind::MethodResolution));
  ASSERT_NE(resolution, kinds.end());
  EXPECT_EQ(resolution[1], static_cast<int>(syntax::NodeKind::TypeArgumentList));
}

TEST(DeclLinking, AnonymousMethodReadsItsHeadingAndBody) {
  LinkedParse u(
      "unit U;\ninterface\nimplementation\n"
      "procedure P;\nbegin\n  Run(procedure(A: Integer) var L: Integer; begin L := A end);\nend;\nend.",
      false, false);
  EXPECT_TRUE(u.f.diagnostics().empty()) << u.f.diagnostics()[0];
  EXPECT_THAT(u.calls_starting("declare_symbol"), ElementsAre("declare_symbol P code=8", "declare_symbol L code=0"));
  // P's body and the anonymous method's body each open a routine scope;
  // the anonymous method's type comes from its signature.
  EXPECT_THAT(u.calls_starting("push_scope 4"), ElementsAre("push_scope 4", "push_scope 4"));
  EXPECT_THAT(u.calls_starting("signature_type"), ElementsAre("signature_type", "signature_type"));
  EXPECT_THAT(u.calls_starting("resolve_name"),
              ElementsAre("resolve_name Run", "resolve_name L", "resolve_name A"));
}

TEST(DeclLinking, CodeInsightParseSkimsTheBodiesAwayFromTheCursor) {
  const std::string text =
      "unit U;\ninterface\nimplementation\n"
      "procedure A;\nbegin\n  Alpha := 1;\nend;\n"
      "procedure B;\nbegin\n  Gamma := 2;\n  ";
  LinkedParse u(text, ParseMode::code_insight({KibitzMode::Completion, test_support::main_file(),
                                          static_cast<uint32_t>(text.size())}));
  ASSERT_TRUE(u.payload && u.payload->is_kibitz());
  EXPECT_EQ(debug_text(u.sema->kibitz_context().completion_kind), "Statement");
  // A's body was skimmed; B's skim met the cursor and B was parsed again.
  EXPECT_THAT(u.calls_starting("resolve_name"), ElementsAre("resolve_name Gamma"));
}

}  // namespace
}  // namespace korvex::parser
