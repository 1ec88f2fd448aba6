// The load, save, check and format bodies against a language server that
// holds the fixture program (a copy in a temporary folder).

#include <gtest/gtest.h>

#include <filesystem>

#include "korvex/db/input_ops.h"
#include "korvex/server/server.h"
#include "lumenar/editor/check.h"
#include "lumenar/editor/format.h"
#include "lumenar/editor/load.h"
#include "lumenar/editor/save.h"
#include "lumenar/editor/tests/client_apply.h"
#include "lumenar/editor/tests/docs_fixture.h"
#include "lumenar/editor/tests/golden.h"
#include "platform/fs/temp_dir.h"
#include "support/json/write.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;
namespace ks = korvex::server;

struct Bodies : ::testing::Test {
  platform::fs::TempDir tmp;
  ks::Server server{ks::ServerConfig{}};
  db::Project project;

  Bodies() {
    testing::copy_fixture(tmp.path());
    db::RootDatabase& d = server.db();
    db::env_options::set(d, db::EnvOptions{});
    const db::SourceFile main = *d.intern_existing_file(tmp / "Docs.dpr");
    project = db::project::create(d, db::ProjectData{"Docs", {}, main, main});
    db::project_group::set_projects(d, {project});
    server.set_active_project(project.value);
  }
  support::url::Url url(const std::string& name) { return *support::url::url_from_file_path(tmp / name); }

  support::Result<ks::NullResult> load(const std::string& element, const std::string& out,
                                       DocEditorMode mode = {DocEditorMode::Kind::Design, true},
                                       const char* file = "DocUnit.pas") {
    return handle_load_documentation(
        server, LoadDocumentationParams{{url(file)}, element, mode, DocEditorLayout::Compact, out});
  }
  support::Result<WorkspaceEdit> save(const std::string& element, const std::string& html, bool summary = false,
                                      const char* file = "DocUnit.pas") {
    return handle_save_documentation(
        server, SaveDocumentationParams{{url(file), 7}, element, html, summary, {0, DocCommentLineEnding::Lf}});
  }
  // The edits of the one document applied as the client does.
  std::string apply(const TextDocumentEdit& change) {
    std::vector<DocTextEdit> edits;
    for (const TextEdit& e : change.edits)
      edits.push_back(DocTextEdit{{e.range.start.line, e.range.start.character, e.range.end.line, e.range.end.character},
                                  e.new_text});
    const std::string path = *support::url::file_path_from_url(change.text_document.uri);
    auto [applied, reordered] = testing::client_apply(testing::read_text(path), edits);
    EXPECT_EQ(applied, reordered);
    return applied;
  }
};

TEST_F(Bodies, LoadWritesThePageOrNothing) {
  const std::string out = tmp / "pages/new/folder/page.html";
  auto unknown = load("DocUnit.Nothing", out);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "Failed to resolve element id `DocUnit.Nothing`.");
  EXPECT_FALSE(std::filesystem::exists(tmp / "pages"));

  ASSERT_TRUE(load("DocUnit.TShape", out).ok());
  const std::string first = testing::read_text(out);
  EXPECT_EQ(first.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(first.find("contenteditable=\"true\""), std::string::npos);
  // Over an existing file.
  ASSERT_TRUE(load("DocUnit.TShape.Draw", out, {DocEditorMode::Kind::Preview, false}).ok());
  const std::string second = testing::read_text(out);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.find("contenteditable=\"true\""), std::string::npos);
}

TEST_F(Bodies, SavingTheLoadedDesignPageKeepsTheComment) {
  const std::string out = tmp / "page.html";
  ASSERT_TRUE(load("DocUnit.TShape", out).ok());
  std::string page = testing::read_text(out);
  // Saved back as loaded: the comment stays exactly as written, layout
  // and all, so the file is left byte for byte as it was.
  auto unchanged = save("DocUnit.TShape", page);
  ASSERT_TRUE(unchanged.ok()) << unchanged.error().message();
  EXPECT_TRUE(unchanged->document_changes.empty());

  // Edited: the comment is written anew.
  const size_t remarks = page.find("Some remarks.");
  ASSERT_NE(remarks, std::string::npos);
  page.replace(remarks, 13, "Other remarks.");
  auto edit = save("DocUnit.TShape", page);
  ASSERT_TRUE(edit.ok()) << edit.error().message();
  ASSERT_EQ(edit->document_changes.size(), 1u);
  const TextDocumentEdit& change = edit->document_changes[0];
  EXPECT_EQ(change.text_document.uri, url("DocUnit.pas"));
  EXPECT_EQ(change.text_document.version, std::optional<std::int32_t>(7));
  testing::expect_golden("bodies/saved_page.pas", apply(change));
}

TEST_F(Bodies, SummaryEditAndUnitOfTheMainSource) {
  auto summary = save("DocUnit.TShape", "New <b>bold</b> summary.", true);
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  ASSERT_EQ(summary->document_changes.size(), 1u);
  testing::expect_golden("bodies/saved_summary.pas", apply(summary->document_changes[0]));

  // Sent for the program's main file, a unit's own element saves into the
  // unit, answered with its file's address and the request's version.
  auto unit = save("DocUnit", "The unit, <i>edited</i>.", true, "Docs.dpr");
  ASSERT_TRUE(unit.ok()) << unit.error().message();
  ASSERT_EQ(unit->document_changes.size(), 1u);
  EXPECT_EQ(unit->document_changes[0].text_document.uri, url("DocUnit.pas"));
  EXPECT_EQ(unit->document_changes[0].text_document.version, std::optional<std::int32_t>(7));
  EXPECT_EQ(apply(unit->document_changes[0]).rfind("/// <summary>\n///   The unit, <i>edited</i>.\n/// </summary>\nunit DocUnit;", 0),
            0u);
}

// A member's row on a type's design page shows texts of the server's own
// in the member's summary ("Overloaded. ", "<b>Deprecated</b>. ",
// " (Inherited from ...)", " (Overrides ...)"). Saving the row's summary, as the page gives it
// or with its markup flattened by a client, takes none of them into the
// comment, however many rounds it makes.
TEST_F(Bodies, MemberSummaryRowsSaveWithoutThePageLabels) {
  std::string unit = testing::read_text(tmp / "DocUnit.pas");
  const std::string circle =
      "  /// <summary>A base.</summary>\n  TBaseShape = class\n  public\n"
      "    /// <summary>Paints.</summary>\n    procedure Paint; virtual;\n  end;\n\n"
      "  /// <summary>A circle.</summary>\n  TCircle = class(TBaseShape)\n  public\n"
      "    /// <summary>Old.</summary>\n    procedure Old; deprecated;\n"
      "    /// <summary>Paints a circle.</summary>\n    procedure Paint; override;\n"
      "    /// <summary>Rolls.</summary>\n    procedure Roll; overload;\n"
      "    /// <summary>Rolls far.</summary>\n    procedure Roll(Far: Integer); overload;\n  end;\n\n";
  unit.insert(unit.find("{$I Shared.inc}"), circle);
  unit.insert(unit.find("function Shared: Integer;"),
              "procedure TBaseShape.Paint;\nbegin\nend;\n\nprocedure TCircle.Old;\nbegin\nend;\n\n"
              "procedure TCircle.Paint;\nbegin\nend;\n\nprocedure TCircle.Roll;\nbegin\nend;\n\n"
              "procedure TCircle.Roll(Far: Integer);\nbegin\nend;\n\n");
  testing::write_text(tmp / "DocUnit.pas", unit);

  // The summary cell of the row whose data-id is `id`.
  auto row = [&](const std::string& id) {
    const std::string out = tmp / "circle.html";
    EXPECT_TRUE(handle_load_documentation(server, LoadDocumentationParams{{url("DocUnit.pas")}, "DocUnit.TCircle",
                                                                         {DocEditorMode::Kind::Design, true},
                                                                         DocEditorLayout::Normal, out})
                    .ok());
    const std::string page = testing::read_text(out);
    const std::string open = "<div class=\"memberSummary\" data-id=\"" + id + "\">";
    const size_t at = page.find(open);
    EXPECT_NE(at, std::string::npos) << id;
    if (at == std::string::npos) return std::string();
    const size_t from = at + open.size();
    return page.substr(from, page.find("</div>", from) - from);
  };
  auto flattened = [](std::string html) {
    for (size_t lt; (lt = html.find('<')) != std::string::npos;) html.erase(lt, html.find('>', lt) + 1 - lt);
    return html;
  };
  // A page with the inheritance details (a site's page) adds the member's
  // relation to its row too.
  const std::string overrides =
      " (Overrides <a href=\"javascript:external.Navigate('M:DocUnit.TBaseShape.Paint')\" "
      "data-cref=\"M:DocUnit.TBaseShape.Paint\" title=\"TBaseShape.Paint\">TBaseShape.Paint</a>)";
  const std::string inherited =
      " (Inherited from <a href=\"javascript:external.Navigate('T:DocUnit.TCircle')\" "
      "data-cref=\"T:DocUnit.TCircle\" title=\"TCircle\">TCircle</a>)";
  struct Case {
    const char* id;       // the row's data-id
    const char* shown;    // a label the row shows
    std::string added;    // what a page with inheritance details adds
    const char* comment;  // the comment line the save leaves
  };
  const Case cases[] = {
      {"M:DocUnit.TCircle.Roll(Integer)", "Overloaded. ", "", "/// <summary>Rolls far.</summary>"},
      {"M:DocUnit.TCircle.Roll", "Overloaded. ", inherited, "/// <summary>Rolls.</summary>"},
      {"M:DocUnit.TCircle.Paint", "Paints a circle.", overrides, "/// <summary>Paints a circle.</summary>"},
      {"M:DocUnit.TCircle.Old", "Deprecated", "", "/// <summary>Old.</summary>"},
  };
  for (bool flat : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + (flat ? ", flattened" : ""));
      for (int round = 0; round < 3; ++round) {
        std::string html = row(c.id) + c.added;
        ASSERT_NE(html.find(c.shown), std::string::npos) << html;
        if (flat) html = flattened(html);
        auto saved = save(std::string(c.id).substr(2), html, true);
        ASSERT_TRUE(saved.ok()) << saved.error().message();
        if (saved->document_changes.empty()) continue;
        testing::write_text(tmp / "DocUnit.pas", apply(saved->document_changes[0]));
      }
      const std::string text = testing::read_text(tmp / "DocUnit.pas");
      EXPECT_NE(text.find(c.comment), std::string::npos) << text;
      for (const char* label : {"Overloaded", "(Overrides", "(Inherited from", "<b>Deprecated", "Deprecated."})
        EXPECT_EQ(text.find(label), std::string::npos) << label << " in\n" << text;
    }
  }
}

TEST_F(Bodies, SaveFailures) {
  std::string deep;
  for (int i = 0; i < 10001; ++i) deep += "<div>";
  struct Case {
    const char* element;
    std::string html;
    std::string message;
  };
  const Case cases[] = {
      {"DocUnit.Nope", "<p>x</p>", "Cannot resolve element `DocUnit.Nope`"},
      {"DocUnit.TShape", std::string("<p>\0</p>", 8), "The HTML holds a NUL character at byte 3"},
      {"DocUnit.TShape", deep, "Failed to tidy html:\n" + deep},
  };
  // Deep but within Tidy's limit: an answer or an error, never a crash.
  std::string nested;
  for (int i = 0; i < 9000; ++i) nested += "<b>";
  auto deep_ok = save("DocUnit.TShape", nested + "x");
  if (!deep_ok.ok()) {
    EXPECT_FALSE(deep_ok.error().message().empty());
  }
  for (const Case& c : cases) {
    auto saved = save(c.element, c.html);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message(), c.message);
  }
}

TEST_F(Bodies, CheckAndFormatScopes) {
  // No documents: nothing to answer.
  auto none = handle_check_documentation(server, CheckDocParams{DocumentScope{}});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto nothing = handle_format_documentation(server, FormatDocParams{DocumentScope{}, {0, DocCommentLineEnding::CrLf}});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(support::json::to_text(*support::json::to_value(*nothing)), "{\"documentChanges\":[]}");

  const support::url::Url missing = *support::url::url_from_file_path(tmp / "Missing.dproj");
  auto lost = handle_check_documentation(server, CheckDocParams{ProjectScope{{{missing}}}});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message(), "Project not found: " + missing.str());
  auto lost_format =
      handle_format_documentation(server, FormatDocParams{ProjectScope{{{missing}}}, {0, DocCommentLineEnding::CrLf}});
  ASSERT_FALSE(lost_format.ok());
  EXPECT_EQ(lost_format.error().message(), "Project not found: " + missing.str());

  auto checked = handle_check_documentation(server, CheckDocParams{ProjectScope{{{url("Docs.dpr")}}}});
  ASSERT_TRUE(checked.ok()) << checked.error().message();
  std::string text = support::json::to_pretty_text(*support::json::to_value(*checked));
  for (size_t at; (at = text.find(tmp.path())) != std::string::npos;) text.replace(at, tmp.path().size(), "<dir>");
  testing::expect_golden("bodies/check.json", text + "\n");

  // The same document twice: one document edit for it.
  auto formatted = handle_format_documentation(
      server, FormatDocParams{DocumentScope{{{url("OtherUnit.pas")}, {url("OtherUnit.pas")}}}, {0, DocCommentLineEnding::CrLf}});
  ASSERT_TRUE(formatted.ok()) << formatted.error().message();
  text = support::json::to_pretty_text(*support::json::to_value(*formatted));
  for (size_t at; (at = text.find(tmp.path())) != std::string::npos;) text.replace(at, tmp.path().size(), "<dir>");
  EXPECT_EQ(text.find("\"changes\""), std::string::npos);
  testing::expect_golden("bodies/format.json", text + "\n");
}

}  // namespace
}  // namespace lumenar::editor
