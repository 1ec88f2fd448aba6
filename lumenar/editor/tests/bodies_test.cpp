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

// A member's row on a type's page shows texts of the server's own in the
// member's summary ("Overloaded. ", "<b>Deprecated</b>. ", " (Inherited
// from ...)", " (Overrides ...)"). Saving the row's summary, as the page
// gives it or with its markup flattened by a client, takes none of them
// into the comment, however many rounds it makes; a summary whose own text
// looks like a label, where the page would write none like it, keeps it.
TEST_F(Bodies, MemberSummaryRowsSaveWithoutThePageLabels) {
  std::string unit = testing::read_text(tmp / "DocUnit.pas");
  const std::string circle =
      "  /// <summary>A base.</summary>\n  TBaseShape = class\n  public\n"
      "    /// <summary>Paints.</summary>\n    procedure Paint; virtual;\n"
      "    /// <summary>Sizes.</summary>\n    procedure Size; virtual;\n  end;\n\n"
      "  /// <summary>A circle.</summary>\n  TCircle = class(TBaseShape)\n  public\n"
      "    /// <summary>Old.</summary>\n    procedure Old; deprecated;\n"
      "    /// <summary>Stale.</summary>\n    procedure Stale; deprecated 'Use Roll';\n"
      "    /// <summary>Paints a circle.</summary>\n    procedure Paint; override;\n"
      "    /// <summary>Sizes (Overrides <see cref=\"M:DocUnit.TBaseShape.Paint\"/>)</summary>\n"
      "    procedure Size; override;\n"
      "    /// <summary>Rolls.</summary>\n    procedure Roll; overload;\n"
      "    /// <summary>Rolls far.</summary>\n    procedure Roll(Far: Integer); overload;\n"
      "    /// <summary>Resets the count (Inherited from a cached value)</summary>\n    procedure Reset;\n"
      "    /// <summary>Grows it (Overrides the default)</summary>\n    procedure Grow;\n"
      "    /// <summary>Shrinks it (Inherited from <see cref=\"T:DocUnit.TBaseShape\"/>)</summary>\n"
      "    procedure Shrink;\n"
      "    /// <summary>Overloaded. Deprecated. Twice.</summary>\n    procedure Twice;\n  end;\n\n";
  unit.insert(unit.find("{$I Shared.inc}"), circle);
  std::string bodies;
  for (const char* m : {"TBaseShape.Paint", "TBaseShape.Size", "TCircle.Old", "TCircle.Stale", "TCircle.Paint",
                        "TCircle.Size", "TCircle.Roll", "TCircle.Roll(Far: Integer)", "TCircle.Reset",
                        "TCircle.Grow", "TCircle.Shrink", "TCircle.Twice"})
    bodies += std::string("procedure ") + m + ";\nbegin\nend;\n\n";
  unit.insert(unit.find("function Shared: Integer;"), bodies);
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
  // The comment lines just above a declaration of TCircle: where they
  // start and end in `text`, and what they say, lines joined.
  struct Comment {
    size_t from = std::string::npos, to = std::string::npos;
    std::string said;
  };
  auto comment_above = [](const std::string& text, const std::string& decl) {
    Comment c;
    const size_t at = text.find("\n    " + decl + "\n", text.find("TCircle = class"));
    if (at == std::string::npos) return c;
    c.to = at + 1;
    c.from = c.to;
    while (c.from > 0) {
      const size_t line = text.rfind('\n', c.from - 2) + 1;
      if (text.compare(line, 7, "    ///") != 0) break;
      c.from = line;
    }
    for (size_t line = c.from; line < c.to;) {
      const size_t end = text.find('\n', line);
      std::string_view part = std::string_view(text).substr(line + 7, end - line - 7);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      if (!c.said.empty() && !c.said.ends_with('>') && !part.starts_with('<')) c.said += ' ';
      c.said += part;
      line = end + 1;
    }
    return c;
  };
  // A page with the inheritance details (a site's page) adds the member's
  // relation to its row: as a site page writes a reference, and as the
  // editor's page writes one.
  const std::string overrides =
      " (Overrides \n                        <span class=\"see\" data-tag=\"see\" "
      "data-a-cref=\"M:DocUnit.TBaseShape.Paint\"><span data-role=\"link\"><a href=\"DocUnit.TBaseShape.Paint.html\" "
      "title=\"\">Paint</a></span></span>\n)";
  const std::string inherited =
      " (Inherited from <a href=\"javascript:external.Navigate('T:DocUnit.TCircle')\" "
      "data-cref=\"T:DocUnit.TCircle\" title=\"TCircle\">TCircle</a>)";
  struct Case {
    const char* id;          // the row's data-id
    const char* decl;        // the member's declaration in TCircle
    const char* shown;       // a text the row shows
    std::string added;       // what a page with inheritance details adds
    const char* comment;     // the summary the save leaves
    const char* flat = nullptr;  // that summary after a flattened save, where it differs
  };
  const Case cases[] = {
      {"M:DocUnit.TCircle.Roll(Integer)", "procedure Roll(Far: Integer); overload;", "Overloaded. ", "",
       "Rolls far."},
      {"M:DocUnit.TCircle.Roll", "procedure Roll; overload;", "Overloaded. ", inherited, "Rolls."},
      {"M:DocUnit.TCircle.Paint", "procedure Paint; override;", "Paints a circle.", overrides,
       "Paints a circle."},
      {"M:DocUnit.TCircle.Old", "procedure Old; deprecated;", "Deprecated", "", "Old."},
      {"M:DocUnit.TCircle.Stale", "procedure Stale; deprecated 'Use Roll';", "Use Roll", "", "Stale."},
      // The user's own text.
      {"M:DocUnit.TCircle.Size", "procedure Size; override;", "Sizes (Overrides", "",
       "Sizes (Overrides <see cref=\"M:DocUnit.TBaseShape.Paint\"/>)", "Sizes (Overrides DocUnit.TBaseShape.Paint)"},
      {"M:DocUnit.TCircle.Reset", "procedure Reset;", "(Inherited from a cached value)", "",
       "Resets the count (Inherited from a cached value)"},
      {"M:DocUnit.TCircle.Grow", "procedure Grow;", "(Overrides the default)", "", "Grows it (Overrides the default)"},
      {"M:DocUnit.TCircle.Shrink", "procedure Shrink;", "Shrinks it (Inherited from", "",
       "Shrinks it (Inherited from <see cref=\"T:DocUnit.TBaseShape\"/>)",
       "Shrinks it (Inherited from DocUnit.TBaseShape)"},
      {"M:DocUnit.TCircle.Twice", "procedure Twice;", "Overloaded. Deprecated. Twice.", "",
       "Overloaded. Deprecated. Twice."},
  };
  // Three rounds of load, save and apply, from the fixture's comments.
  auto three_rounds = [&](const Case& c, bool flat) {
    testing::write_text(tmp / "DocUnit.pas", unit);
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
    const Comment now = comment_above(text, c.decl), was = comment_above(unit, c.decl);
    ASSERT_NE(now.from, std::string::npos) << c.decl;
    EXPECT_EQ(now.said, std::string("<summary>") + (flat && c.flat ? c.flat : c.comment) + "</summary>");
    // Nothing else changed.
    EXPECT_EQ(text.substr(0, now.from) + text.substr(now.to), unit.substr(0, was.from) + unit.substr(was.to));
  };
  for (bool flat : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " " + c.comment + (flat ? ", flattened" : ""));
      three_rounds(c, flat);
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
