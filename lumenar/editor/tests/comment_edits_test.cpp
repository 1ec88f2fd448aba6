// Saving a comment: the edits for one declaration, checked as golden edits
// and as the file the client makes of them.

#include "lumenar/editor/comment_edits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "korvex/db/views.h"
#include "lumenar/editor/element.h"
#include "lumenar/editor/tests/client_apply.h"
#include "lumenar/editor/tests/docs_fixture.h"
#include "lumenar/editor/tests/golden.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;
using korvex::xmldoc::LineEnding;

struct SaveCase {
  const char* name;
  const char* element;
  const char* xml;
  bool is_summary;
  std::optional<uint32_t> width;
  LineEnding ending;
};

// Saves the case's comment into the copy in `dir`, applies the edits as
// the client does and writes the file back; the applied text.
std::string save_and_apply(const std::string& dir, const SaveCase& c, std::string& dump, std::string& file_name) {
  testing::DocsGroup g(dir);
  korvex::analysis::Analysis a = g.host.snapshot();
  db::RootDatabase& database = a.db();
  const db::Unit unit = g.unit(database, "DocUnit.pas");
  const korvex::types::Sym sym = find_element(database, unit, c.element);
  if (!sym) {
    ADD_FAILURE() << "no element " << c.element;
    return {};
  }
  support::Result<CommentEditor> editor = CommentEditor::create(database, unit);
  if (!editor) {
    ADD_FAILURE() << editor.error().message();
    return {};
  }
  support::Result<std::vector<FileTextEdit>> edits =
      editor->edits(sym, c.xml, c.is_summary, DocFormatSettings{c.width, c.ending});
  if (!edits) {
    ADD_FAILURE() << edits.error().message();
    return {};
  }
  // No edit at all: the comment says and shows this already (only once a
  // first save named the file).
  if (edits->empty()) {
    if (file_name.empty()) ADD_FAILURE() << "no edits";
    return file_name.empty() ? std::string() : testing::read_text(dir + "/" + file_name);
  }
  dump += std::string("== ") + c.name + "\n" + testing::dump_edits(database, *edits);
  // Every edit of these cases lands in one file.
  const db::SourceFile file = edits->front().file;
  std::vector<DocTextEdit> plain;
  for (const FileTextEdit& e : *edits) {
    EXPECT_EQ(e.file, file);
    plain.push_back(e.edit);
  }
  auto [applied, reordered] = testing::client_apply(db::source_file::text(database, file), plain);
  EXPECT_EQ(applied, reordered) << "depends on the order of equal edits";
  file_name = testing::file_name(database, file);
  testing::write_text(dir + "/" + file_name, applied);
  return applied;
}

TEST(CommentEdits, GoldenEditsAndFiles) {
  const SaveCase cases[] = {
      // The new summary first; the remarks stay as written.
      {"summary_merge", "DocUnit.TShape", "<summary>New summary.</summary>", true, std::nullopt, LineEnding::CrLf},
      // A blank summary removes the old one and keeps the rest.
      {"summary_blank", "DocUnit.TShape", "  ", true, std::nullopt, LineEnding::CrLf},
      {"full_wrapped", "DocUnit.TShape", "<summary>A shape whose summary is long enough to be wrapped.</summary>", false, 30,
       LineEnding::Lf},
      // Undocumented, at the start of a line indented by four spaces.
      {"insert_indented", "DocUnit.TShape.X", "<summary>X.</summary>", false, std::nullopt, LineEnding::CrLf},
      // One tab of indentation gives one space.
      {"insert_tab", "DocUnit.TShape.Tabbed", "<summary>Tabbed.</summary>", false, std::nullopt, LineEnding::Lf},
      // After another member on its line: line break, comment and
      // indentation as one edit.
      {"insert_after_text", "DocUnit.TShape.Y", "<summary>Y.</summary>", false, std::nullopt, LineEnding::CrLf},
      // A comment after code on its line is replaced from its own column.
      {"replace_after_code", "DocUnit.TShape.W", "<summary>W.</summary>", false, std::nullopt, LineEnding::Lf},
      // Declared in the class, implemented later: documented in the class.
      {"method_declaration", "DocUnit.TShape.Skip", "<summary>Skip.</summary>", false, std::nullopt, LineEnding::Lf},
      // Declared forward: documented at the full declaration.
      {"forward_type", "DocUnit.TLater", "<summary>Later.</summary>", false, std::nullopt, LineEnding::Lf},
      // A comment in an include file.
      {"include_file", "DocUnit.Shared", "<summary>Shared function.</summary>", false, std::nullopt, LineEnding::Lf},
  };
  std::string dump;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fs::TempDir tmp;
    testing::copy_fixture(tmp.path());
    std::string file;
    const std::string once = save_and_apply(tmp.path(), c, dump, file);
    testing::expect_golden("save/" + std::string(c.name) + ".pas", once);
    // Saving the same comment into the result changes nothing: no edit.
    std::string ignored;
    EXPECT_EQ(save_and_apply(tmp.path(), c, ignored, file), once);
  }
  testing::expect_golden("save/edits.txt", dump);
}

}  // namespace
}  // namespace lumenar::editor
