// Structure nodes from the document structure of a fixture unit.

#include "lumenar/editor/structure.h"

#include <gtest/gtest.h>

#include "lumenar/editor/tests/fixture.h"
#include "support/json/write.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;

// name:kind:visibility[:overload], children in braces.
void outline(const std::vector<StructureNode>& nodes, std::string& out) {
  // Walks depth first and writes a parent before its children. Each entry starts with a space, so
  // expected strings start with one too; an overload named Draw of kind 6 and visibility 4 gives "
  // Draw:6:4:o".
  for (const StructureNode& n : nodes) {
    out += " " + n.name + ":" + std::to_string(n.kind) + ":" + std::to_string(n.visibility);
    if (n.is_overload) out += ":o";
    // A leaf gets no braces, so the text shows nesting without ambiguity: in "A { B { C } }" C
    // belongs to B, in "A { B C }" to A.
    if (!n.children.empty()) {
      out += " {";
      outline(n.children, out);
      out += " }";
    }
  }
}

TEST(StructureNodes, FromTheUnitsDocumentStructure) {
  testing::ShapesGroup g;
  const db::SourceFile file = g.file("ShapeUnit.pas");
  korvex::analysis::Analysis a = g.host.snapshot();
  auto entries = a.document_structure(g.project, file);
  // Has to come before value() is taken from the result, since a cancelled answer holds no
  // entries.
  ASSERT_FALSE(entries.is_cancelled());
  support::Result<std::vector<StructureNode>> nodes = to_structure_nodes(a, std::move(entries).value());
  ASSERT_TRUE(nodes) << nodes.error().message();
  std::string shape;
  outline(*nodes, shape);
  // Kinds: the class 5, the nested record 23, its field 8, methods 6, the
  // unit 2, sections (no kind) 3; Automated goes as Published (5).
  EXPECT_EQ(shape,
            " TShape:5:4 { TInner:23:4 { X:8:4 } Draw:6:4:o Draw:6:4:o Remote:6:5 }"
            " unit ShapeUnit:3:4 interface section:3:4 implementation section:3:4")
      << support::json::to_text(*support::json::to_value(*nodes));
  // These size checks stop the test before the indexing below can run past the end. The four roots
  // are the class, the unit and its two sections; the four children of the class are TInner, both
  // Draw overloads and Remote.
  ASSERT_EQ(nodes->size(), 4u);
  const StructureNode& first = nodes->front();
  ASSERT_EQ(first.children.size(), 4u);
  // Both Draw overloads have the same name, kind and visibility in the outline, so their details
  // are what tells them apart: empty for the first, the parameter list for the second.
  EXPECT_EQ(first.children[1].detail, std::optional<std::string>(""));  // an empty detail stays
  EXPECT_EQ(first.children[2].detail, std::optional<std::string>("(Scale: Integer)"));
  EXPECT_EQ(first.cref, std::optional<std::string>("ShapeUnit|TShape"));
  // The unit node has no detail at all, which must stay distinct from the empty string of the
  // first Draw.
  EXPECT_EQ((*nodes)[1].detail, std::nullopt);
  EXPECT_EQ(first.location.uri.str(), "file://" + testing::kStructureDir + "/ShapeUnit.pas");
  EXPECT_FALSE(first.tags.has_value());
}

TEST(StructureNodes, EntriesMapFieldByField) {
  testing::ShapesGroup g;
  const db::SourceFile file = g.file("ShapeUnit.pas");
  // Interned through the host before the snapshot is taken. The path has no root, so no file URL
  // can be made from it; the failing conversions at the end of the test rely on that.
  const db::SourceFile relative = g.host.db().intern_source_file("Relative.pas");
  korvex::analysis::Analysis a = g.host.snapshot();
  // Fills in only the fields that a plain entry needs; the optional ones keep their defaults so
  // that the test can set them one at a time. The numbers are start line, start character, end
  // line, end character: {1, 2, 3, 4} is expected back as range {{1, 2}, {3, 4}}.
  auto entry = [&](const char* name, db::SymbolKindCode kind, uint8_t visibility) {
    korvex::analysis::StructureEntry e;
    e.name = wisp::WispText(name);
    e.kind = kind;
    e.visibility = visibility;
    e.location = db::SymbolRange{file, {1, 2, 3, 4}, {1, 6, 1, 9}};
    return e;
  };
  std::vector<korvex::analysis::StructureEntry> items;
  // The kind codes are chosen to meet different mappings: the section code becomes 3, 11 becomes
  // 5, 0 and 99 both become 6, 26 becomes 8 and 32 becomes 13. Visibility 6 becomes 5, while 0, 1,
  // 3, 4 and 5 pass unchanged.
  items.push_back(entry("Section", korvex::analysis::kSectionKindCode, 4));
  items.push_back(entry("TAuto", 11, 6));
  items.back().detail = wisp::WispText("");
  items.back().element_id = wisp::WispText("U.TAuto");
  items.back().cref = wisp::WispText("T:U.TAuto");
  items.back().doc = "<summary/>";
  items.back().is_overload = true;
  items.back().children.push_back(entry("A", 0, 0));
  items.back().children.push_back(entry("B", 26, 1));
  items.back().children.back().children.push_back(entry("C", 99, 5));
  items.push_back(entry("Last", 32, 3));
  // The answer written straight from the entries is the text of the nodes.
  std::string written;
  // Runs first because the conversion below is handed the entries by move, after which they can't
  // be relied on.
  ASSERT_TRUE(write_structure_json(a, items, written).ok());
  support::Result<std::vector<StructureNode>> nodes = to_structure_nodes(a, std::move(items));
  ASSERT_TRUE(nodes) << nodes.error().message();
  std::string shape;
  outline(*nodes, shape);
  EXPECT_EQ(shape, " Section:3:4 TAuto:5:5:o { A:6:0 B:8:1 { C:6:5 } } Last:13:3");
  const StructureNode& t = (*nodes)[1];
  EXPECT_EQ(t.detail, std::optional<std::string>(""));
  EXPECT_EQ(t.element_id, std::optional<std::string>("U.TAuto"));
  EXPECT_EQ(t.cref, std::optional<std::string>("T:U.TAuto"));
  EXPECT_EQ((*nodes)[0].detail, std::nullopt);
  const support::lsp::Range range{{1, 2}, {3, 4}}, selection{{1, 6}, {1, 9}};
  // C sits two levels below the root, so this also shows that full and selection ranges are
  // carried through the recursion without being swapped.
  EXPECT_EQ(t.children[1].children[0].location.range, range);
  EXPECT_EQ(t.children[1].children[0].location.selection_range, selection);
  EXPECT_TRUE(to_structure_nodes(a, {})->empty());
  // Ties the two routes together: a change to the direct writer or to the node encoder alone
  // breaks this equality.
  EXPECT_EQ(written, support::json::to_text(*support::json::to_value(*nodes)));
  std::string none;
  ASSERT_TRUE(write_structure_json(a, {}, none).ok());
  EXPECT_EQ(none, "[]");

  // A file whose path gives no file URL fails the conversion.
  std::vector<korvex::analysis::StructureEntry> bad;
  bad.push_back(entry("X", 0, 4));
  bad.back().location.file = relative;
  std::string unwritten;
  // The writer again goes before the conversion, because the next line moves the vector away.
  EXPECT_FALSE(write_structure_json(a, bad, unwritten).ok());
  EXPECT_FALSE(to_structure_nodes(a, std::move(bad)));
}

TEST(StructureNodes, TextOfTheFixtureUnitsIsTheTextOfTheirNodes) {
  testing::ShapesGroup g;
  // Repeats the comparison on entries computed from real sources, one project file and one unit,
  // where the previous test used entries built by hand.
  for (const char* name : {"Shapes.dpr", "ShapeUnit.pas"}) {
    SCOPED_TRACE(name);
    korvex::analysis::Analysis a = g.host.snapshot();
    auto entries = a.document_structure(g.project, g.file(name));
    ASSERT_FALSE(entries.is_cancelled());
    std::string written;
    // Only borrows the entries; they are moved out of the result on the next line, so the two
    // calls can't change places.
    ASSERT_TRUE(write_structure_json(a, *entries, written).ok());
    auto nodes = to_structure_nodes(a, std::move(entries).value());
    ASSERT_TRUE(nodes);
    EXPECT_EQ(written, support::json::to_text(*support::json::to_value(*nodes)));
  }
}

}  // namespace
}  // namespace lumenar::editor
