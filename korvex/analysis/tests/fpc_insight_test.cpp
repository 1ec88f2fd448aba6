// Requests at the code-insight cursor over Free Pascal's fcl-passrc, read
// in place through a generated program that names its units.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "korvex/analysis/tests/passrc_program.h"
#include "support/log/log.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_resolution.h"
#include "support/core/name_hash.h"

namespace korvex::analysis::testing {
namespace {

const std::filesystem::path kFpcRoot = "/usr/share/fpcsrc/3.2.2";

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t line_of(const std::string& text, size_t offset) {
  return static_cast<uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Requests at the cursor in one file of a program, as the language server
// makes them.
struct CursorFile {
  InPlaceProgram& program;
  db::SourceFile file;
  std::string text;

  CursorFile(InPlaceProgram& p, const std::filesystem::path& path)
      : program(p), file(*p.host.db().intern_existing_file(path.string())), text(read_all(path)) {}

  // The offset just past `ident` in its first occurrence after `after`.
  uint32_t end_of(std::string_view after, std::string_view ident) {
    const size_t at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    const size_t in = text.find(ident, at);
    return static_cast<uint32_t>(in + ident.size());
  }
  uint32_t line_of_text(std::string_view needle) {
    const size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return line_of(text, at);
  }

  template <class F>
  auto at(db::KibitzMode mode, uint32_t pos, F&& request) {
    AnalysisHost& host = program.host;
    db::UnitInfo info;
    {
      Analysis a = host.snapshot();
      info = db::resolve_project_file(a.db(), program.project, file);
    }
    host.db().set_kibitz(db::Kibitz{mode, info, {file, pos}});
    auto result = [&] {
      Analysis a = host.snapshot();
      return request(a);
    }();
    host.db().set_kibitz(std::nullopt);
    return result;
  }
  std::vector<NavTarget> definition(uint32_t pos) {
    return *at(db::KibitzMode::Definition, pos, [&](Analysis& a) { return a.goto_definition(program.project, file); });
  }
  std::optional<std::string> hover(uint32_t pos) {
    return *at(db::KibitzMode::Hover, pos, [&](Analysis& a) { return a.hover(program.project, file); });
  }
};

struct Resolver : PassrcProgram, CursorFile {
  db::Project& project = PassrcProgram::project;
  AnalysisHost& host = PassrcProgram::host;
  Resolver() : CursorFile(*this, kPassrc / "pasresolver.pp") {}

  // The editor's text: `typed` written at the start of a method body. The
  // offset just past it.
  uint32_t type_in_body(std::string_view typed) {
    const std::string body = "procedure TPasResolver.Clear;\nbegin\n";
    const size_t at = text.find(body);
    EXPECT_NE(at, std::string::npos);
    text.insert(at + body.size(), typed);
    db::source_file::set_text(host.db(), file, text);
    return static_cast<uint32_t>(at + body.size() + typed.size());
  }
  std::vector<completion::CompletionEntry> complete(uint32_t pos, completion::CompletionOptions options) {
    return *at(db::KibitzMode::Completion, pos, [&](Analysis& a) { return a.completions(project, file, options); });
  }
};

bool offers(const std::vector<completion::CompletionEntry>& entries, std::string_view label) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const completion::CompletionEntry& e) { return e.label.view() == label; });
}

TEST(FpcInsight, HoverAndDefinitionOfACallInAResolverMethod) {
  Resolver r;
  const uint32_t pos = r.end_of("RaiseInternalError(20160924230805)", "RaiseInternalError");
  const auto hover = *r.at(db::KibitzMode::Hover, pos, [&](Analysis& a) { return a.hover(r.project, r.file); });
  ASSERT_TRUE(hover.has_value());
  EXPECT_TRUE(hover->starts_with("\n```pascal\n")) << *hover;
  EXPECT_NE(hover->find("RaiseInternalError"), std::string::npos) << *hover;
  EXPECT_NE(hover->find("\n```\n"), std::string::npos) << *hover;

  const auto targets =
      *r.at(db::KibitzMode::Definition, pos, [&](Analysis& a) { return a.goto_definition(r.project, r.file); });
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].file, r.file);
  EXPECT_EQ(targets[0].selection_range.start_line,
            line_of(r.text, r.text.find("    procedure RaiseInternalError(id: TMaxPrecInt")));
}

TEST(FpcInsight, MembersAfterSelfIncludeInheritedOnes) {
  Resolver r;
  const auto entries = r.complete(r.type_in_body("  Self."), completion::CompletionOptions{});
  auto has = [&](std::string_view label) { return offers(entries, label); };
  EXPECT_TRUE(has("RaiseInternalError")) << "own member";
  EXPECT_TRUE(has("PopScope")) << "own member";
  EXPECT_TRUE(has("CreateElement")) << "inherited from TPasTreeContainer";
  EXPECT_TRUE(has("FPackage")) << "inherited protected field, seen from a descendant's method";
  EXPECT_TRUE(has("CurrentParser")) << "inherited public property";
  // A private field of a class declared in another unit (pparser) is not
  // accessible here.
  EXPECT_FALSE(has("FCurrentParser"));
  EXPECT_FALSE(has("TPasResolver"));
}

TEST(FpcInsight, UsesClauseListsTheProgramsUnits) {
  Resolver r;
  const uint32_t pos = static_cast<uint32_t>(r.text.find("PasResolveEval;\n"));
  const auto entries = *r.at(db::KibitzMode::Completion, pos, [&](Analysis& a) {
    return a.completions(r.project, r.file, completion::CompletionOptions{});
  });
  auto unit = [&](std::string_view label) {
    return std::any_of(entries.begin(), entries.end(), [&](const completion::CompletionEntry& e) {
      return support::names_equal(e.label.view(), label) && e.kind == completion::kUnitNameKind;
    });
  };
  for (const char* name : {"pasuseanalyzer", "paswrite", "passrcutil", "pasresolveeval"}) EXPECT_TRUE(unit(name)) << name;
  // Used before the cursor, or the unit itself.
  for (const char* name : {"pastree", "pparser", "pscanner", "pasresolver"}) EXPECT_FALSE(unit(name)) << name;
}

TEST(FpcInsight, ContainingDeclarationOfAMethodBodyAndName) {
  Resolver r;
  const size_t heading = r.text.find("procedure TPasResolver.Clear;");
  const uint32_t heading_line = line_of(r.text, heading);
  const uint32_t class_line = line_of(r.text, r.text.find("  TPasResolver = Class(TPasTreeContainer)"));
  Analysis a = r.host.snapshot();
  const db::SymbolRange in_body = *a.containing_declaration(FilePosition{r.project, r.file, heading_line + 2, 4});
  EXPECT_EQ(in_body.file, r.file);
  EXPECT_EQ(in_body.selection_range.start_line, heading_line);
  const db::SymbolRange on_name =
      *a.containing_declaration(FilePosition{r.project, r.file, heading_line, static_cast<uint32_t>(24)});
  EXPECT_EQ(on_name.file, r.file);
  EXPECT_EQ(on_name.selection_range.start_line, class_line);
}

// An instance argument takes the instance overload, not the one for a
// class reference of its ancestor (GetElementTypeName(El: TPasElement)
// and (C: TPasElementBaseClass), called with Expr: TPasExpr).
TEST(FpcInsight, AnInstanceArgumentTakesTheInstanceOverload) {
  Resolver r;
  const uint32_t pos = r.end_of("RaiseXExpectedButYFound(20180327162230,'method name',GetElementTypeName(Expr)",
                                "GetElementTypeName");
  const std::vector<NavTarget> targets = r.definition(pos);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].selection_range.start_line,
            r.line_of_text("function GetElementTypeName(El: TPasElement): string; overload;"))
      << targets[0].text;
}

// After a unit's name, completion offers that unit's interface
// declarations: not the method's locals and members, not what the unit
// declares in its implementation. The unit is named in pasresolver's
// interface uses clause and the cursor is in its implementation.
TEST(FpcInsight, CompletionAfterAUnitNameOffersItsInterface) {
  Resolver r;
  const auto entries = r.complete(r.type_in_body("  PasTree."), completion::CompletionOptions{false, true, false});
  auto has = [&](std::string_view label) { return offers(entries, label); };
  for (const char* name : {"TPasElement", "TPasModule", "ReleaseAndNil", "EPasTree"}) EXPECT_TRUE(has(name)) << name;
  // Locals, members and units of the cursor's scopes; pastree's own
  // implementation-only routine.
  for (const char* name : {"Self", "RaiseInternalError", "TPasResolver", "PasResolveEval", "IndentStrings"})
    EXPECT_FALSE(has(name)) << name;
}

// The unit part of a qualified name answers the unit, also in the
// implementation of a unit whose interface names it.
TEST(FpcInsight, TheUnitPartOfAQualifiedNameAnswersTheUnit) {
  Resolver r;
  const std::string typed = "  if PasTree.TPasElement.ClassName = '' then ;\n";
  r.type_in_body(typed);
  const std::filesystem::path pastree = kPassrc / "pastree.pp";
  const db::SourceFile pastree_file = *r.host.db().intern_existing_file(pastree.string());
  const std::string pastree_text = read_all(pastree);
  struct Case {
    const char* ident;
    const char* declared;  // in pastree.pp
  };
  const Case cases[] = {{"PasTree", "unit PasTree;"}, {"TPasElement", "  TPasElement = class(TPasElementBase)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    const std::vector<NavTarget> targets = r.definition(r.end_of(typed, c.ident));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].file, pastree_file);
    EXPECT_EQ(targets[0].selection_range.start_line, line_of(pastree_text, pastree_text.find(c.declared)))
        << targets[0].text;
  }
}

// A routine declared only in a unit's implementation, named in its own
// body: a call of itself (fcl-xml's XPath unit, NodeToText) and its result
// assigned by name (fcl-base's IDEA unit, inv := x).
TEST(FpcInsight, AnImplementationOnlyRoutineInItsOwnBody) {
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  support::log::set_target_level("korvex_parser", support::log::Level::Warn);
  struct Case {
    const char* unit;
    const char* after;
    const char* ident;
    const char* declared;
    const char* shown;
  };
  const Case cases[] = {
      {"packages/fcl-xml/src/xpath.pp", "Result := Result + NodeToText(Child);", "NodeToText",
       "function NodeToText(Node: TDOMNode): DOMString;", "function NodeToText(Node: TDOMNode): DOMString"},
      {"packages/fcl-base/src/idea.pp", "    inv := x;", "inv", "FUNCTION inv(x: word): Word;",
       "function inv(x: word): Word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::filesystem::path unit = kFpcRoot / c.unit;
    if (!std::filesystem::exists(unit)) GTEST_SKIP() << "no " << unit;
    InPlaceProgram program("Own", {unit});
    CursorFile f(program, unit);
    const uint32_t pos = f.end_of(c.after, c.ident);
    const std::vector<NavTarget> targets = f.definition(pos);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].file, f.file);
    EXPECT_EQ(targets[0].selection_range.start_line, f.line_of_text(c.declared)) << targets[0].text;
    const std::optional<std::string> hover = f.hover(pos);
    ASSERT_TRUE(hover.has_value());
    EXPECT_NE(hover->find(c.shown), std::string::npos) << *hover;
  }
}

// fcl-base's expression parser writes `ConstRef` parameters before most of
// its declarations; they are read as a modifier and the rest of the unit
// answers.
TEST(FpcInsight, ConstRefParametersLeaveTheRestOfTheUnitReadable) {
  const std::filesystem::path unit = kFpcRoot / "packages/fcl-base/src/fpexprpars.pp";
  if (!std::filesystem::exists(unit)) GTEST_SKIP() << "no " << unit;
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  InPlaceProgram program("ExprParser", {unit});
  CursorFile f(program, unit);
  struct Case {
    const char* after;
    const char* ident;
    const char* declared;  // the line the definition lands on
  };
  const Case cases[] = {
      {"function TFPExprIdentifierDef.GetAsFloat: TExprFloat;\nbegin\n", "CheckResultType",
       "    Procedure CheckResultType(Const AType : TResultType);"},
      {"function TFPExprIdentifierDef.GetAsFloat: TExprFloat;\nbegin\n  CheckResultType(rtFloat);\n", "CheckVariable",
       "    Procedure CheckVariable;"},
      {"  TFPExprVariableEvent = Procedure (Var Result : TFPExpressionResult; ConstRef AName", "AName",
       "  TFPExprVariableEvent = Procedure (Var Result : TFPExpressionResult; ConstRef AName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    const std::vector<NavTarget> targets = f.definition(f.end_of(c.after, c.ident));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].file, f.file);
    EXPECT_EQ(targets[0].selection_range.start_line, f.line_of_text(c.declared)) << targets[0].text;
  }
}

// The list classes live in an include file of the Classes unit (lists.inc,
// through classes.inc): a position there is one of Classes.
TEST(FpcInsight, PositionsInAnIncludeFileOfClasses) {
  const std::filesystem::path classes = kFpcRoot / "rtl/unix/classes.pp";
  const std::filesystem::path objpas = kFpcRoot / "rtl/objpas/classes";
  if (!std::filesystem::exists(classes)) GTEST_SKIP() << "no " << classes;
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  support::log::set_target_level("korvex_parser", support::log::Level::Warn);
  InPlaceProgram program("Rtl", {classes}, {objpas.string()});
  CursorFile lists(program, objpas / "lists.inc");
  CursorFile header(program, objpas / "classesh.inc");

  const uint32_t expand = lists.end_of("function TFPList.Add(Item: Pointer): Integer;", "Expand");
  const std::optional<std::string> hover = lists.hover(expand);
  ASSERT_TRUE(hover.has_value());
  EXPECT_NE(hover->find("TFPList.Expand"), std::string::npos) << *hover;
  const std::vector<NavTarget> targets = lists.definition(expand);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].file, header.file);
  EXPECT_EQ(targets[0].selection_range.start_line, header.line_of_text("    function Expand: TFPList;"));

  // The routine around a position of the include file, not another one of it.
  const uint32_t clear = lists.line_of_text("procedure TFPList.Clear;");
  Analysis a = program.host.snapshot();
  const db::SymbolRange around =
      *a.containing_declaration(FilePosition{program.project, lists.file, clear + 4, 4});
  EXPECT_EQ(around.file, lists.file);
  EXPECT_EQ(around.selection_range.start_line, clear);
}

}  // namespace
}  // namespace korvex::analysis::testing
