// Requests at the code-insight cursor and the declaration holding a
// position, over the small project of korvex/completion's testdata, with
// the real parser and analyser.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/analysis/tests/insight_fixture.h"

namespace korvex::analysis {
namespace {

using testing::Insight;

constexpr std::string_view kFenceOpen = "\n```pascal\n";
constexpr std::string_view kFenceClose = "\n```\n";

TEST(Hover, DeclarationBlockThenCommentMarkdown) {
  struct Case {
    const char* needle;
    uint32_t end;            // of the identifier in the needle
    const char* shown;       // in the fenced block
    const char* markdown;    // after "---", none when empty
  };
  const Case cases[] = {
      {"Total := 1", 5, "Total", ""},
      // A comment with a summary: the block, a rule, the summary's Markdown.
      {"TShape): Integer;\nbegin", 6, "TShape", "A shape on the **canvas**."},
      // Unbalanced markup: the block alone.
      {"TBroken;", 7, "TBroken", ""},
  };
  Insight g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const std::optional<std::string> text = g.hover(g.shapes, g.offset(g.shapes, c.needle, c.end));
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(text->starts_with(kFenceOpen)) << *text;
    const size_t close = text->find(kFenceClose, kFenceOpen.size());
    ASSERT_NE(close, std::string::npos) << *text;
    const std::string block = text->substr(kFenceOpen.size(), close - kFenceOpen.size());
    EXPECT_NE(block.find(c.shown), std::string::npos) << block;
    const std::string rest = text->substr(close + kFenceClose.size());
    if (std::string_view(c.markdown).empty()) {
      EXPECT_EQ(rest, "") << *text;
    } else {
      ASSERT_TRUE(rest.starts_with("---\n")) << *text;
      EXPECT_NE(rest.find(c.markdown), std::string::npos) << rest;
      EXPECT_TRUE(rest.ends_with("\n"));
    }
  }
}

// The whole declaration line at a use: a call's result type must not stand
// in for the routine's signature. Built-in types are named the same whether
// or not the project has a System source.
TEST(Hover, DeclarationAtACallOrAccessShowsTheSignature) {
  struct Case {
    const char* needle;
    uint32_t end;
    const char* shown;
  };
  const Case cases[] = {
      {"Value := Calc(L)", 13, "function TNode.Calc(B: Integer): Integer"},
      {"Value := Helper(L", 15, "function Helper(X: Integer; const S: string): Integer"},
      {"Step(L);", 4, "procedure TNode.Step(A: Integer)"},
      {"Value := Items[L]", 14, "property TNode.Items[Index: Integer]: Integer"},
      {"L := A + Value", 14, "var TNode.Value: Integer"},
  };
  const std::string dir = std::string(LUMENAR_TESTDATA_DIR) + "/hover/";
  for (const bool with_system : {false, true}) {
    SCOPED_TRACE(with_system ? "System source on the library path" : "no System source");
    Insight g(dir, "Calls", with_system ? std::vector<std::string>{dir + "lib"} : std::vector<std::string>{});
    {
      Analysis a = g.host.snapshot();
      const db::UnitInfo system = db::resolve_unit_name(a.db(), db::project_package(a.db(), g.main), "System");
      ASSERT_EQ(db::unit_info::origin(a.db(), system).tag == db::UnitOrigin::Source, with_system);
    }
    const db::SourceFile nodes = g.file("Nodes.pas");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.needle);
      const std::optional<std::string> text = g.hover(nodes, g.offset(nodes, c.needle, c.end));
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, std::string(kFenceOpen) + c.shown + std::string(kFenceClose));
    }
  }
}

TEST(Hover, NoHoverWhereTheParseDoesNotStop) {
  Insight g;
  // A keyword: the parse runs to its end.
  EXPECT_EQ(g.hover(g.shapes, g.offset(g.shapes, "implementation", 14)), std::nullopt);
}

TEST(GotoDefinition, TargetsAtTheCursor) {
  Insight g;
  const db::SourceFile uses3 = g.file("Uses3.pas");
  const db::SourceFile client = g.file("Client.pas");
  struct Case {
    db::SourceFile file;
    const char* needle;
    uint32_t end;
    db::KibitzMode mode;
    db::SourceFile target_file;  // 0: no target
    uint32_t target_line;
  };
  const Case cases[] = {
      {g.shapes, "FWidth;\nend;", 6, db::KibitzMode::Definition, g.shapes, g.line_of(g.shapes, "    FWidth: Integer;")},
      // A used unit's name lands on that unit's own declaration.
      {uses3, "shapes,", 6, db::KibitzMode::Definition, g.shapes, 0},
      // A keyword: the parse never stops.
      {g.shapes, "begin\n  Result", 5, db::KibitzMode::Definition, db::SourceFile(), 0},
      // A built-in has no location.
      {g.shapes, "FWidth: Integer", 15, db::KibitzMode::Definition, db::SourceFile(), 0},
      // A class of another unit: found in that unit's implementation record.
      {client, "TShape;", 6, db::KibitzMode::Definition, g.shapes, g.line_of(g.shapes, "  TShape = class")},
      // An interface's method declared in another unit.
      {client, "Paint;\nend;", 5, db::KibitzMode::Definition, g.shapes, g.line_of(g.shapes, "    procedure Paint;")},
      // The type of a variable.
      {client, "C.Draw", 1, db::KibitzMode::TypeDefinition, g.shapes, g.line_of(g.shapes, "  TShape = class")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const std::vector<NavTarget> targets = g.definition(c.file, g.offset(c.file, c.needle, c.end), c.mode);
    if (!c.target_file) {
      EXPECT_TRUE(targets.empty());
      continue;
    }
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].file, c.target_file);
    EXPECT_EQ(targets[0].selection_range.start_line, c.target_line) << targets[0].text;
  }
}

TEST(GotoDefinition, AHoverCursorGivesNoTargets) {
  Insight g;
  const uint32_t pos = g.offset(g.shapes, "FWidth;\nend;", 6);
  EXPECT_TRUE(g.definition(g.shapes, pos, db::KibitzMode::Hover).empty());
}

TEST(PrepareTypeHierarchy, ItemOfTheTypeAtTheCursor) {
  Insight g;
  struct Case {
    const char* needle;
    uint32_t end;
    const char* name;  // the item's qualified name; empty: none
  };
  const Case cases[] = {
      {"TCircle.Draw;", 7, "TCircle"},
      // A type declared as a generic instance stands for the definition.
      {"TIntList =", 8, "TList"},
      {"implementation", 14, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const auto item = *g.at(db::KibitzMode::TypeHierarchy, g.shapes, g.offset(g.shapes, c.needle, c.end),
                            [&](Analysis& a) { return a.prepare_type_hierarchy(g.main, g.shapes); });
    if (std::string_view(c.name).empty()) {
      EXPECT_FALSE(item.has_value());
      continue;
    }
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->qualified_name.view(), c.name);
    EXPECT_EQ(item->range.file, g.shapes);
  }
}

TEST(ContainingDeclaration, BodyNameAndOutside) {
  Insight g;
  const uint32_t draw_impl = g.line_of(g.shapes, "procedure TShape.Draw;");
  const uint32_t shape_decl = g.line_of(g.shapes, "  TShape = class");
  const uint32_t body = g.line_of(g.shapes, "{@stmt}Total");
  struct Case {
    const char* what;
    uint32_t line, column;
    bool found;
    uint32_t start_line;  // of the answer's name
  };
  const Case cases[] = {
      {"a method body: the method", body, 4, true, draw_impl},
      {"the method's name: its class", draw_impl, 18, true, shape_decl},
      {"past the last line", 100000, 0, false, 0},
      // In no declaration: the unit itself, though a declaration of the
      // included file covers the same offsets of that file.
      {"the unit heading", 0, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Analysis a = g.host.snapshot();
    const db::SymbolRange range = *a.containing_declaration(FilePosition{g.main, g.shapes, c.line, c.column});
    EXPECT_EQ(static_cast<bool>(range.file), c.found);
    if (c.found) {
      EXPECT_EQ(range.file, g.shapes);
      EXPECT_EQ(range.selection_range.start_line, c.start_line);
    }
  }
}

// An open document keeps its syntax tree across code-insight requests, and
// closing it afterwards still changes its parse mode.
TEST(CursorLifecycle, OpenDocumentKeepsItsTreeAndCanBeClosed) {
  Insight g;
  db::open_files::add(g.host.db(), g.shapes);
  ASSERT_TRUE(g.hover(g.shapes, g.offset(g.shapes, "Total := 1", 5)).has_value());
  db::UnitInfo info;
  {
    Analysis a = g.host.snapshot();
    info = db::resolve_project_file(a.db(), g.main, g.shapes);
    EXPECT_EQ(db::unit_parse_mode(a.db(), info), db::ParseMode(db::NormalParse{true, true, true}));
    EXPECT_TRUE(db::syntax_tree(a.db(), db::resolve_project_unit(a.db(), g.main, g.shapes)).has_value());
  }
  db::open_files::close_document(g.host.db(), g.shapes);
  Analysis a = g.host.snapshot();
  EXPECT_EQ(db::unit_parse_mode(a.db(), info), db::ParseMode(db::NormalParse{false, true, true}));
}

// A write while a hover runs on another thread: the hover ends "cancelled".
TEST(CursorLifecycle, WriteDuringAHoverCancelsIt) {
  Insight g;
  const uint32_t pos = g.offset(g.shapes, "Total := 1", 5);
  db::UnitInfo info;
  {
    Analysis a = g.host.snapshot();
    info = db::resolve_project_file(a.db(), g.main, g.shapes);
  }
  g.host.db().set_kibitz(db::Kibitz{db::KibitzMode::Hover, info, {g.shapes, pos}});
  std::atomic<bool> answered{false};
  std::atomic<bool> cancelled{false};
  std::thread worker([&, a = g.host.snapshot()]() mutable {
    for (;;) {
      Cancellable<std::optional<std::string>> text = a.hover(g.main, g.shapes);
      if (text.is_cancelled()) break;
      answered = true;
    }
    cancelled = true;
  });
  while (!answered) std::this_thread::yield();
  db::open_files::add(g.host.db(), g.shapes);  // waits until the worker's snapshot is gone
  worker.join();
  EXPECT_TRUE(cancelled);
  g.host.db().set_kibitz(std::nullopt);
}

}  // namespace
}  // namespace korvex::analysis
