// Checking and formatting many units: the fixture program formatted and
// applied as the client applies edits, merging per file, and the check's
// diagnostics.

#include "lumenar/editor/doc_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "korvex/db/parse_queries.h"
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

// The files compared on disk. Shared.inc is among them though all_units() has no unit for it: its
// edits come from units that include it.
const char* const kFiles[] = {"Docs.dpr", "DocUnit.pas", "OtherUnit.pas", "Shared.inc"};

// Callers index the result, so the order matters: 0 is Docs.dpr, 1 is DocUnit.pas, 2 is
// OtherUnit.pas.
std::vector<db::Unit> all_units(testing::DocsGroup& g, db::RootDatabase& database) {
  std::vector<db::Unit> units;
  for (const char* name : {"Docs.dpr", "DocUnit.pas", "OtherUnit.pas"}) units.push_back(g.unit(database, name));
  return units;
}

// Formats every unit of the copy in `dir` and applies the edits to the
// files on disk as the client would; the dump of the edits.
std::string format_and_apply(const std::string& dir, const DocFormatSettings& settings) {
  // The group is built anew on each call, so a second call with the same folder starts from the
  // files the first one wrote.
  testing::DocsGroup g(dir);
  korvex::analysis::Analysis a = g.host.snapshot();
  db::RootDatabase& database = a.db();
  std::vector<db::Unit> units = all_units(g, database);
  // Listing a unit twice works it once.
  units.push_back(units[1]);
  std::vector<FileDocEdits> edits = format_units(database, units, settings);
  std::string dump;
  std::map<std::string, std::string> results;
  for (const FileDocEdits& f : edits) {
    const std::string name = testing::file_name(database, f.file);
    // A file reached from several units must still come back as one entry. With two entries, each
    // would be applied to the original text and the later result would replace the earlier one in
    // the map.
    EXPECT_EQ(results.count(name), 0u) << "one document edit per file: " << name;
    dump += "== " + name + "\n";
    for (const DocTextEdit& e : f.edits) dump += testing::dump_edit(name, e);
    // Edit positions refer to the text the database holds, so the edits are applied to that text
    // and not to a fresh read from disk.
    auto [applied, reordered] = testing::client_apply(db::source_file::text(database, f.file), f.edits);
    EXPECT_EQ(applied, reordered) << name;
    results[name] = applied;
  }
  for (const auto& [name, text] : results) testing::write_text(dir + "/" + name, text);
  return dump;
}

TEST(FormatUnits, FixtureFormatsToGoldenFilesAndThenToItself) {
  platform::fs::TempDir tmp;
  const std::string dir = tmp.path();
  testing::copy_fixture(dir);
  // The edits carry CR LF, but client_apply turns it into LF for a file whose first line break is
  // a bare LF, so the golden files can differ from the edits in their line endings.
  const DocFormatSettings settings{40, LineEnding::CrLf};
  testing::expect_golden("format/edits.txt", format_and_apply(dir, settings));
  for (const char* name : kFiles) testing::expect_golden("format/" + std::string(name), testing::read_text(dir + "/" + name));
  // A second format of the result changes nothing.
  std::map<std::string, std::string> first;
  for (const char* name : kFiles) first[name] = testing::read_text(dir + "/" + name);
  // The returned dump is dropped: what counts is that the files stay the same, so an edit that
  // puts back identical text would still pass.
  format_and_apply(dir, settings);
  for (const char* name : kFiles) EXPECT_EQ(testing::read_text(dir + "/" + name), first[name]) << name;
}

// A comment span holding a line without "///" (as a parser that joins
// such lines would record it) is left alone; the others are rewritten.
TEST(FormatUnits, CommentWithAPlainLineIsLeftAlone) {
  testing::DocsGroup g;
  korvex::analysis::Analysis a = g.host.snapshot();
  db::RootDatabase& database = a.db();
  const db::Unit unit = g.unit(database, "DocUnit.pas");
  const korvex::types::Sym skip = find_element(database, unit, "DocUnit.TShape.Skip");
  ASSERT_TRUE(skip);
  // A copy, so widening one range below leaves the database's own record as it was.
  std::vector<std::pair<korvex::types::Sym, db::CommentRange>> comments = db::unit::doc_comments(database, unit);
  const std::string& text = db::source_file::text(database, g.file("DocUnit.pas"));
  const std::string plain = "    /// <summary>Not formatted:</summary>\n    // a plain comment line\n";
  const size_t plain_at = text.find(plain);
  ASSERT_NE(plain_at, std::string::npos);
  size_t changed = 0;
  for (auto& [sym, range] : comments) {
    // The comment recorded for Skip must begin right after the two lines in `plain` and four
    // spaces of indentation; otherwise the arithmetic below would widen it to the wrong place.
    if (sym != skip) continue;
    // Main-file positions are offsets plus one.
    ASSERT_EQ(range.pos - 1, plain_at + plain.size() + 4);
    // The start moves back to the "///" of the first line in `plain` while the end stays put, so
    // the length grows by plain.size(), here 70. With plain_at 1000, pos goes from 1075 to 1005
    // and len gains 70. The length has to be set first because it is computed from the old pos.
    range.len += static_cast<uint32_t>(range.pos - 1 - (plain_at + 4));
    range.pos = static_cast<uint32_t>(plain_at + 4 + 1);
    ++changed;
  }
  // Guards against a vacuous pass: had no range been widened, the check for "Not formatted" below
  // would hold anyway.
  ASSERT_EQ(changed, 1u);
  DocEditMap edits;
  const DocFormatSettings settings{std::nullopt, LineEnding::Lf};
  // The formatter is called directly with the altered list, since format_units() takes units and
  // leaves no place to pass in a changed range.
  DocFormatContext cx{comments, database, *db::unit::source_map(database, unit), unit, settings, edits};
  EditorDocLineFormatter().format_doc_lines(cx);
  size_t total = 0;
  for (const auto& [file, list] : edits) {
    total += list.size();
    // Rewriting the widened comment would carry its summary text into the new text, so the absence
    // of that text from every edit shows the span was skipped.
    for (const DocTextEdit& e : list) EXPECT_EQ(e.new_text.find("Not formatted"), std::string::npos) << e.new_text;
  }
  EXPECT_GT(total, 5u);
}

// Start line and column, then end line and column, counted from zero; equal start and end make an
// insertion.
DocTextEdit edit(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1, std::string text) {
  return DocTextEdit{{l0, c0, l1, c1}, std::move(text)};
}

// The first edit taken wins and a later one that collides with it is dropped. With `a` covering
// 2:0 to 4:0, an insertion at 4:0 is kept because the client reaches it just after the range. One
// at 2:0 is dropped: the client sorts replacements before insertions at one position, so its pass
// would already stand at 4:0 and client_apply would throw. Of two insertions at one place only the
// first stays, as the client's order between them is not fixed.
TEST(FileEditMerger, KeepsEachFileApplicableInOnePass) {
  struct Case {
    const char* name;
    std::vector<std::vector<DocTextEdit>> batches;  // added in turn to one file
    std::vector<DocTextEdit> expected;
  };
  const auto a = edit(2, 0, 4, 0, "A");
  const auto b = edit(6, 4, 6, 5, "B");
  const Case cases[] = {
      {"identical edits once", {{a, b}, {a, b}}, {a, b}},
      {"disjoint kept in order met", {{b}, {a}}, {b, a}},
      {"touching ranges both kept", {{a}, {edit(4, 0, 5, 0, "C")}}, {a, edit(4, 0, 5, 0, "C")}},
      {"insert where a range ends kept", {{a}, {edit(4, 0, 4, 0, "I")}}, {a, edit(4, 0, 4, 0, "I")}},
      {"overlap dropped", {{a}, {edit(3, 0, 5, 0, "X")}}, {a}},
      {"range holding a taken one dropped", {{b}, {edit(6, 0, 7, 0, "X")}}, {b}},
      {"same range other text dropped", {{a}, {edit(2, 0, 4, 0, "Y")}}, {a}},
      {"insert at a range's start dropped", {{a}, {edit(2, 0, 2, 0, "I")}}, {a}},
      {"insert inside a range dropped", {{a}, {edit(3, 2, 3, 2, "I")}}, {a}},
      {"two inserts at one place: the first", {{edit(1, 1, 1, 1, "P")}, {edit(1, 1, 1, 1, "Q")}}, {edit(1, 1, 1, 1, "P")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileEditMerger merger;
    for (const auto& batch : c.batches) merger.add(db::SourceFile(7), batch);
    // The same edit `b` goes to a second file, which shows that files are merged apart: a match or
    // an overlap in file 7 must not drop it here.
    merger.add(db::SourceFile(9), {b});
    std::vector<FileDocEdits> out = std::move(merger).take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].file, db::SourceFile(7));
    EXPECT_EQ(out[0].edits, c.expected);
    EXPECT_EQ(out[1].edits, std::vector<DocTextEdit>{b});
  }
}

TEST(CheckUnits, DiagnosticsByFileWithoutSeverity) {
  testing::DocsGroup g;
  korvex::analysis::Analysis a = g.host.snapshot();
  db::RootDatabase& database = a.db();
  std::vector<db::Unit> units = all_units(g, database);
  // If OtherUnit.pas were checked twice, its diagnostics would appear twice in the dump and miss
  // the golden file.
  units.push_back(units[2]);  // checked once
  support::Result<std::vector<FileDiagnostics>> checked = check_units(database, units);
  ASSERT_TRUE(checked) << checked.error().message();
  std::string dump;
  for (const FileDiagnostics& f : *checked) {
    dump += "== " + testing::file_name(database, f.file) + "\n";
    for (const support::lsp::Diagnostic& d : f.diagnostics) {
      EXPECT_FALSE(d.severity.has_value());
      // Each diagnostic marks a point and not a span; the dump therefore prints only the start,
      // with line and column counted from zero.
      EXPECT_EQ(d.range.start, d.range.end);
      dump += std::to_string(d.range.start.line) + ":" + std::to_string(d.range.start.character) + " " + d.message + "\n";
    }
  }
  testing::expect_golden("check/diagnostics.txt", dump);
  // Well-formed units alone give nothing.
  support::Result<std::vector<FileDiagnostics>> clean = check_units(database, {units[0]});
  ASSERT_TRUE(clean);
  // A unit without findings adds no entry at all, not an entry with an empty list.
  EXPECT_TRUE(clean->empty());
}

}  // namespace
}  // namespace lumenar::editor
