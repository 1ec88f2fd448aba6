// Documentation pages of the fixture program's declarations, rendered
// through the real stylesheets.

#include "lumenar/editor/page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lumenar/editor/tests/docs_fixture.h"
#include "platform/fs/temp_dir.h"
#include "platform/xslt/engine.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;

const DocEditorMode kPreview{DocEditorMode::Kind::Preview, false};
const DocEditorMode kDesign{DocEditorMode::Kind::Design, false};
const DocEditorMode kEditable{DocEditorMode::Kind::Design, true};

bool has(const std::string& page, std::string_view text) { return page.find(text) != std::string::npos; }

// The test framework constructs a new fixture for each test, so each one has its own database and
// host.
struct PageFixture : ::testing::Test {
  testing::DocsGroup g;
  support::Result<std::string> render(const char* file, const char* element, DocEditorMode mode,
                                      DocEditorLayout layout) {
    // The snapshot is held in a variable so that it lasts for the whole rendering. The page comes
    // back as a string and does not depend on it afterwards.
    korvex::analysis::Analysis a = g.host.snapshot();
    return render_element_page(a.db(), g.project, g.file(file), element, mode, layout);
  }
};

TEST_F(PageFixture, FailuresNameTheElementOrTheComment) {
  auto unknown = render("DocUnit.pas", "DocUnit.TNothing", kPreview, DocEditorLayout::Compact);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "Failed to resolve element id `DocUnit.TNothing`.");
  // The id is matched with its letter case.
  EXPECT_FALSE(render("DocUnit.pas", "docunit.tshape", kPreview, DocEditorLayout::Compact).ok());

  auto broken = render("OtherUnit.pas", "OtherUnit.THolder.Broken", kPreview, DocEditorLayout::Compact);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "XML document comment has badly formed XML.\nMismatched end tag: expected `</b>`, found `</summary>` "
            "at line 1, column 28");
  // On its type's normal page the same comment does not stop the page.
  auto holder = render("OtherUnit.pas", "OtherUnit.THolder", kPreview, DocEditorLayout::Normal);
  ASSERT_TRUE(holder.ok()) << holder.error().message();
  EXPECT_TRUE(has(*holder, "Holder."));
  EXPECT_TRUE(has(*holder, "Unresolved"));
}

TEST_F(PageFixture, LayoutsModesAndTargets) {
  // The four flags are checked both ways, so a false one demands that its marker is absent from
  // the page. `kind` is the label shown for the element, and `name` only identifies the row in
  // failure output.
  struct Case {
    const char* name;
    const char* file;
    const char* element;
    DocEditorMode mode;
    DocEditorLayout layout;
    bool members;
    bool syntax;
    bool design;
    bool editable;
    const char* kind;
    const char* text;  // on the page
  };
  const Case cases[] = {
      {"class compact", "DocUnit.pas", "DocUnit.TShape", kPreview, DocEditorLayout::Compact, false, false, false, false,
       "Class", "Some remarks."},
      {"class normal", "DocUnit.pas", "DocUnit.TShape", kPreview, DocEditorLayout::Normal, true, true, false, false,
       "Class", "Draws scaled."},
      // A compact enumeration page covers its elements too.
      {"enumeration compact", "DocUnit.pas", "DocUnit.TColour", kPreview, DocEditorLayout::Compact, false, false, false,
       false, "Enumeration", "Colours"},
      {"no comment", "OtherUnit.pas", "OtherUnit.THolder.Plain", kPreview, DocEditorLayout::Normal, false, true, false,
       false, "Method", "Plain"},
      {"design", "DocUnit.pas", "DocUnit.TShape.Skip", kDesign, DocEditorLayout::Compact, false, false, true, false,
       "Method", "Kept"},
      {"design editable", "DocUnit.pas", "DocUnit.TShape.Skip", kEditable, DocEditorLayout::Compact, false, false, true,
       true, "Method", "Kept"},
      // Preview ignores contentEditable.
      {"preview not editable", "DocUnit.pas", "DocUnit.TShape.Skip",
       DocEditorMode{DocEditorMode::Kind::Preview, true}, DocEditorLayout::Compact, false, false, false, false,
       "Method", "Kept"},
      // Unit and program pages show no syntax definition.
      {"unit normal", "DocUnit.pas", "DocUnit", kPreview, DocEditorLayout::Normal, true, false, false, false, "Unit",
       "The unit."},
      {"program normal", "Docs.dpr", "Docs", kPreview, DocEditorLayout::Normal, true, false, false, false,
       "Application", "The program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = render(c.file, c.element, c.mode, c.layout);
    // Fatal because the page is dereferenced below; a failed rendering ends the test and skips the
    // remaining rows.
    ASSERT_TRUE(page.ok()) << page.error().message();
    // The normal layout of a type, unit or program lists members, while a compact page does not.
    // The page text is printed on failure, as the marker alone would not show what was rendered
    // instead.
    EXPECT_EQ(has(*page, "class=\"section members\""), c.members) << *page;
    EXPECT_EQ(has(*page, "<pre class=\"syntax\">"), c.syntax);
    EXPECT_EQ(has(*page, "data-doc=\"true\""), c.design);
    EXPECT_EQ(has(*page, "contenteditable=\"true\""), c.editable);
    EXPECT_TRUE(has(*page, std::string("<span class=\"kind\">") + c.kind + "</span>")) << *page;
    EXPECT_TRUE(has(*page, c.text)) << *page;
  }
}

TEST_F(PageFixture, ToolchainFolderGivesTheBaseAddress) {
  auto self = ::platform::xslt::current_module_path();
  ASSERT_TRUE(self.ok());
  const char* saved = std::getenv("LUMENAR_TOOLCHAIN_DIR");
  // Copied because the pointer from getenv may no longer be valid once the variable is changed.
  // `saved` itself is used afterwards only to tell unset from set.
  const std::string restore = saved != nullptr ? saved : "";
  ::unsetenv("LUMENAR_TOOLCHAIN_DIR");
  auto unset = render("DocUnit.pas", "DocUnit.TShape", kPreview, DocEditorLayout::Compact);
  ::setenv("LUMENAR_TOOLCHAIN_DIR", "", 1);
  auto empty = render("DocUnit.pas", "DocUnit.TShape", kPreview, DocEditorLayout::Compact);
  // The environment belongs to the whole process, so it is put back before any assertion on the
  // pages. A failing ASSERT returns at once and would otherwise leave the changed value to later
  // tests.
  if (saved != nullptr) ::setenv("LUMENAR_TOOLCHAIN_DIR", restore.c_str(), 1);
  else ::unsetenv("LUMENAR_TOOLCHAIN_DIR");
  ASSERT_TRUE(unset.ok() && empty.ok());
  // The folder above the one that holds the program.
  EXPECT_TRUE(has(*unset, "<base href=\"" + self->parent_path().parent_path().string() + "/\">")) << *unset;
  // A variable that is set but empty is not treated as unset: its empty value plus the closing
  // slash gives "/". When it is unset, a program at /x/bin/test would give "/x/".
  EXPECT_TRUE(has(*empty, "<base href=\"/\">")) << *empty;
}

TEST(WritePage, CreatesFoldersAndReplacesFiles) {
  platform::fs::TempDir tmp;
  // Neither a nor b exists yet, so the first write has to create both levels.
  const std::string path = tmp / "a/b/page.html";
  ASSERT_TRUE(write_page(path, "first page").ok());
  // Shorter than the first text on purpose: overwriting without truncating would leave
  // "secondpage".
  ASSERT_TRUE(write_page(path, "second").ok());
  EXPECT_EQ(testing::read_text(path), "second");
  // A bare file name, with no folder part, is answered with an error.
  EXPECT_FALSE(write_page("page.html", "x").ok());
}

}  // namespace
}  // namespace lumenar::editor
