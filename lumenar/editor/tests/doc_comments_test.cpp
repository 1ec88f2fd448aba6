// The folding ranges and the formatting edits of a unit's documentation
// comments, over a fixture unit parsed by the real front end: comments in
// the interface, the implementation and an include file.

#include "lumenar/editor/doc_comments.h"

#include <gtest/gtest.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;

const std::string kFold = std::string(LUMENAR_TESTDATA_DIR) + "/fold";

struct FoldGroup {
  db::RootDatabase database = db::RootDatabase::create();
  db::Project project;

  FoldGroup() {
    korvex::front::install_front_end(database);
    db::env_options::set(database, db::EnvOptions{});
    const db::SourceFile main = file("Fold.dpr");
    project = db::project::create(database, db::ProjectData{"Fold", {}, main, main});
    db::project_group::set_projects(database, {project});
  }
  db::SourceFile file(const std::string& name) { return *database.intern_existing_file(kFold + "/" + name); }
};

TEST(DocCommentRanges, EachFileGetsOnlyItsOwnComments) {
  FoldGroup g;
  const db::SourceFile unit_file = g.file("FoldUnit.pas");
  // The include's comment (TIncluded) lies in another file: left out.
  support::Result<std::vector<DocCommentRange>> in_unit = doc_comment_ranges(g.database, g.project, unit_file);
  ASSERT_TRUE(in_unit) << in_unit.error().message();
  const std::vector<DocCommentRange> expected_unit = {
      {0, 0, 0, 32},   // the unit's own comment, at the start of the file
      {6, 2, 8, 16},   // three lines end two lines down
      {17, 2, 17, 32}, // implementation part, after the interface part
  };
  EXPECT_EQ(*in_unit, expected_unit);
}

TEST(DocCommentRanges, UnitsWithoutInterfaceOrComments) {
  FoldGroup g;
  struct Case {
    const char* file;
    std::vector<DocCommentRange> expected;
  };
  const Case cases[] = {
      // A program has no interface part: its own table alone.
      {"Fold.dpr", {{7, 2, 7, 30}}},
      // Ordinary comments only: an empty list.
      {"FoldBare.pas", {}},
  };
  for (const Case& c : cases) {
    support::Result<std::vector<DocCommentRange>> got = doc_comment_ranges(g.database, g.project, g.file(c.file));
    ASSERT_TRUE(got) << c.file << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.file;
  }
}

// Once done, the walk stays done; a unit without comments is done at once.
TEST(DocCommentRanges, WalkEndsForGood) {
  FoldGroup g;
  for (const char* name : {"FoldUnit.pas", "FoldBare.pas"}) {
    const db::SourceFile file = g.file(name);
    const db::Unit unit =
        db::unit_module::unit(g.database, db::resolve_project_unit(g.database, g.project, file));
    const std::optional<korvex::source::SourceMap>& map = db::unit::source_map(g.database, unit);
    ASSERT_TRUE(map.has_value());
    DocCommentRanges walk(g.database, db::unit::intf(g.database, unit), unit, *map, file);
    size_t n = 0;
    while (walk.next()) ++n;
    EXPECT_EQ(n, std::string_view(name) == "FoldUnit.pas" ? 3u : 0u) << name;
    EXPECT_FALSE(walk.next());
    EXPECT_FALSE(walk.next());
  }
}

// Records one edit per comment, as the editor service's step does.
class MarkingFormatter final : public DocLineFormatter {
 public:
  void format_doc_lines(DocFormatContext& cx) override {
    for (const auto& [sym, range] : cx.comments) {
      std::optional<db::LineColLoc> lc = doc_comment_location(cx.db, cx.source_map, range);
      if (!lc) continue;
      cx.edits[lc->file].push_back(DocTextEdit{lc->range, cx.settings.line_length ? "wrapped" : "kept"});
    }
  }
};

TEST(FormatUnitDocComments, EditsComePerFile) {
  FoldGroup g;
  const db::SourceFile unit_file = g.file("FoldUnit.pas"), inc = g.file("FoldInc.inc");
  const db::Unit unit = db::unit_of(
      g.database, db::resolve_unit_name(g.database, db::project_package(g.database, g.project), "FoldUnit"));
  MarkingFormatter formatter;
  const DocFormatSettings settings{80, korvex::xmldoc::LineEnding::Lf};
  support::Result<std::vector<FileDocEdits>> edits = format_unit_doc_comments(g.database, unit, settings, formatter);
  ASSERT_TRUE(edits) << edits.error().message();
  ASSERT_EQ(edits->size(), 2u);
  std::map<db::SourceFile, std::vector<DocTextEdit>> by_file;
  for (FileDocEdits& f : *edits) by_file[f.file] = f.edits;
  ASSERT_EQ(by_file.count(unit_file), 1u);
  ASSERT_EQ(by_file.count(inc), 1u);
  EXPECT_EQ(by_file[unit_file].size(), 2u);
  EXPECT_EQ(by_file[unit_file][1], (DocTextEdit{{6, 2, 8, 16}, "wrapped"}));
  EXPECT_EQ(by_file[inc], (std::vector<DocTextEdit>{{{0, 0, 0, 32}, "wrapped"}}));
}

}  // namespace
}  // namespace lumenar::editor
