// Code-insight items to protocol records: kind tables, file URLs, and the
// JSON of each conversion in both position encodings.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/views.h"
#include "korvex/server/convert.h"
#include "support/json/write.h"

namespace korvex::server {
namespace {

// A value that cannot be written records a failure and yields an empty string, so the error result
// is never dereferenced. EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions
// need a function returning void.
template <class T>
std::string json_of(const T& value) {
  auto v = support::json::to_value(value);
  EXPECT_TRUE(v.ok());
  return v.ok() ? support::json::to_text(*v) : "";
}

// The row index is the ElementKind, so rows must stay in enum order: kind 11 is {5, 7} and kind 21
// is {13, 6}. The JSON tests below rely on the same mapping.
TEST(Convert, KindTables) {
  // ElementKind 0 to 34: symbol kind, completion kind.
  const std::uint32_t expected[35][2] = {
      {6, 2},   {6, 2},   {9, 4},   {6, 2},   {6, 2},   {6, 2},  {9, 4},   {6, 2},   {25, 24}, {2, 9},
      {3, 9},   {5, 7},   {23, 22}, {5, 7},   {11, 8},  {11, 8}, {5, 7},   {5, 7},   {10, 13}, {24, 23},
      {23, 22}, {13, 6},  {14, 21}, {14, 21}, {12, 3},  {22, 20}, {8, 5},  {6, 2},   {7, 10},  {24, 23},
      {3, 9},   {26, 25}, {13, 6},  {6, 14},  {6, 2},
  };
  for (int k = 0; k <= 34; ++k) {
    EXPECT_EQ(to_lsp_symbol_kind(static_cast<ElementKind>(k)), expected[k][0]) << k;
    EXPECT_EQ(to_lsp_completion_kind(static_cast<ElementKind>(k)), expected[k][1]) << k;
  }
  // A value far past the table still gets a valid number, 6, instead of reading out of bounds.
  EXPECT_EQ(to_lsp_symbol_kind(255), 6u);
  // Values 0 to 5 map to themselves and 6 folds onto 5. The int cast in the message makes a
  // failing value print as a number, since a uint8_t would stream as a character.
  const std::uint8_t visibility[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}};
  for (const auto& v : visibility) EXPECT_EQ(to_protocol_visibility(v[0]), v[1]) << int(v[0]);
}

// Each test gets a fresh database. Files and other inputs are written through host_.db() first;
// only then does a test take the snapshot that its converter reads.
class ConvertItems : public ::testing::Test {
 protected:
  ConvertItems() : host_(db::RootDatabase::create()) {}
  // Without a text only the path is interned, which is enough for URL tests; converting columns
  // between encodings needs the line's text.
  db::SourceFile file(std::string_view path, std::optional<std::string> text = std::nullopt) {
    auto f = host_.db().intern_file(path);
    EXPECT_TRUE(f.ok());
    if (text) db::source_file::set_text(host_.db(), *f, *text);
    return *f;
  }
  analysis::AnalysisHost host_;
};

TEST_F(ConvertItems, FileUrls) {
  // A raw # would start a fragment and a raw % an escape, so both are encoded; non-ASCII
  // characters become one escape per UTF-8 byte, as C3 9C gives %C3%9C. The literal is split
  // before "ber" because \x9C would otherwise take the hex digits b and e into the escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/src/with blank/a.pas", "file:///src/with%20blank/a.pas"},
      {"/src/a#b.pas", "file:///src/a%23b.pas"},
      {"/src/100%/c.pas", "file:///src/100%25/c.pas"},
      {"/src/\xC3\x9C" "ber/\xE4\xB8\xAD.pas", "file:///src/%C3%9Cber/%E4%B8%AD.pas"},
  };
  std::vector<db::SourceFile> files;
  for (const auto& c : cases) files.push_back(file(c.first));
  auto a = host_.snapshot();
  LspConverter convert(a, PositionEncoding::Utf8);
  for (size_t i = 0; i < files.size(); ++i) {
    auto url = convert.file_url(files[i]);
    ASSERT_TRUE(url.ok()) << cases[i].first;
    EXPECT_EQ(url->str(), cases[i].second);
  }
}

TEST_F(ConvertItems, ItemsAsJson) {
  // Line 1 holds "é😀x": bytes 0-1, 2-5, 6; UTF-16 units 0, 1-2, 3.
  const db::SourceFile unit = file("/src/Unit1.pas", "unit Unit1;\n\xC3\xA9\xF0\x9F\x98\x80x := 1;\n");
  const db::SourceFile other = file("/src/Other.pas", "unit Other;\n");
  // Ranges are start line, start column, end line, end column, with columns in bytes. The name
  // covers bytes 6 to 7; in UTF-16 the é before it counts 1 unit and the emoji 2, so it becomes 3
  // to 4, and the whole line's end moves from 7 to 4.
  const source::LineColRange whole{1, 0, 1, 7};
  const source::LineColRange name{1, 6, 1, 7};
  auto a = host_.snapshot();
  struct Case {
    PositionEncoding encoding;
    std::string symbol, location, hierarchy, links;
  };
  const Case cases[] = {
      {PositionEncoding::Utf8,
       R"({"name":"x","kind":13,"containerName":"Unit1","location":{"uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":6},"end":{"line":1,"character":7}}}})",
       R"({"uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":7}},"selectionRange":{"start":{"line":1,"character":6},"end":{"line":1,"character":7}}})",
       R"({"name":"TFoo","kind":5,"detail":"Unit1","uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":7}},"selectionRange":{"start":{"line":1,"character":6},"end":{"line":1,"character":7}}})",
       R"([{"targetUri":"file:///src/Unit1.pas","targetRange":{"start":{"line":1,"character":0},"end":{"line":1,"character":7}},"targetSelectionRange":{"start":{"line":1,"character":6},"end":{"line":1,"character":7}}},)"
       R"({"targetUri":"file:///src/Other.pas","targetRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}},"targetSelectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}},)"
       R"({"targetUri":"file:///src/Unit1.pas","targetRange":{"start":{"line":0,"character":5},"end":{"line":0,"character":10}},"targetSelectionRange":{"start":{"line":0,"character":5},"end":{"line":0,"character":10}}}])"},
      {PositionEncoding::Utf16,
       R"({"name":"x","kind":13,"containerName":"Unit1","location":{"uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":3},"end":{"line":1,"character":4}}}})",
       R"({"uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":4}},"selectionRange":{"start":{"line":1,"character":3},"end":{"line":1,"character":4}}})",
       R"({"name":"TFoo","kind":5,"detail":"Unit1","uri":"file:///src/Unit1.pas","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":4}},"selectionRange":{"start":{"line":1,"character":3},"end":{"line":1,"character":4}}})",
       R"([{"targetUri":"file:///src/Unit1.pas","targetRange":{"start":{"line":1,"character":0},"end":{"line":1,"character":4}},"targetSelectionRange":{"start":{"line":1,"character":3},"end":{"line":1,"character":4}}},)"
       R"({"targetUri":"file:///src/Other.pas","targetRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}},"targetSelectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}},)"
       R"({"targetUri":"file:///src/Unit1.pas","targetRange":{"start":{"line":0,"character":5},"end":{"line":0,"character":10}},"targetSelectionRange":{"start":{"line":0,"character":5},"end":{"line":0,"character":10}}}])"},
  };
  for (const auto& c : cases) {
    // The encoding is fixed when a converter is built, so each case builds its own over the shared
    // snapshot.
    LspConverter convert(a, c.encoding);
    db::SymbolEntry sym;
    sym.container = wisp::WispText("Unit1");
    sym.name = wisp::WispText("x");
    sym.latest_location = db::SymbolRange{unit, whole, name};
    // Row 21 of the kind table, hence "kind":13 in the expected text.
    sym.kind = 21;
    EXPECT_EQ(json_of(*convert.to_workspace_symbol(sym)), c.symbol);
    // An absent container must drop the key altogether, not write it as null.
    sym.container.reset();
    EXPECT_EQ(json_of(*convert.to_workspace_symbol(sym)).find("containerName"), std::string::npos);
    EXPECT_EQ(json_of(*convert.to_symbol_location(unit, whole, name)), c.location);
    StructureLocation s = *convert.to_structure_location(unit, whole, name);
    EXPECT_FALSE(s.origin_selection_range);

    analysis::HierarchyItem item;
    item.name = wisp::WispText("TFoo");
    item.detail = wisp::WispText("Unit1");
    item.range = db::SymbolRange{unit, whole, name};
    item.kind = 11;
    // The expected JSON has no key for the visibility, so setting it here must leave the written
    // text unchanged.
    item.visibility = types::Visibility::Automated;
    // No unit: written without "data".
    EXPECT_EQ(json_of(*convert.to_type_hierarchy_item(item)), c.hierarchy);

    // Links alternate between files; each keeps its place.
    std::vector<analysis::NavTarget> targets{
        {"x", std::nullopt, unit, whole, name},
        {"Other", std::nullopt, other, {0, 0, 0, 4}, {0, 0, 0, 4}},
        {"Unit1", std::nullopt, unit, {0, 5, 0, 10}, {0, 5, 0, 10}},
    };
    EXPECT_EQ(json_of(*convert.to_lsp_value(targets)), c.links);
  }
  // Kinds 24 and 33 become completion kinds 3 and 14. The second entry shows the difference
  // between empty and absent: its empty detail is still written as "", while its missing sort text
  // leaves no key.
  const std::vector<completion::CompletionEntry> entries{
      {wisp::WispText("Foo"), "procedure Foo", wisp::WispText("0001"), 24, 0},
      {wisp::WispText("begin"), "", std::nullopt, 33, 0},
  };
  EXPECT_EQ(json_of(LspConverter::to_completion_item(entries)),
            R"([{"label":"Foo","kind":3,"detail":"procedure Foo","sortText":"0001"},{"label":"begin","kind":14,"detail":""}])");
}

// With a unit and a key set, "data" joins the unit's part and the symbol key with a bar: "App:App"
// from the unit, then "T:App.TFoo" exactly as interned.
TEST_F(ConvertItems, HierarchyItemOfAUnitCarriesItsSymbolKey) {
  const db::SourceFile main = file("/src/App.dpr", "program App;\nbegin\nend.\n");
  // The options and the project are inputs, so they are written before the snapshot; the unit and
  // the symbol key below are interned through the snapshot itself.
  db::env_options::set(host_.db(), db::EnvOptions{});
  const db::Project project = db::project::create(host_.db(), db::ProjectData{"App", {}, main, main, {}});
  auto a = host_.snapshot();
  const db::Package package = db::project_package(a.db(), project);
  analysis::HierarchyItem item;
  item.unit = db::unit_info::intern(a.db(), db::UnitOrigin::source(db::UnitKind::Unit, main), wisp::WispText("App"),
                                    package, true);
  item.key = a.db().intern_sym_key(wisp::WispText("T:App.TFoo"));
  item.name = wisp::WispText("TFoo");
  item.range = db::SymbolRange{main, {0, 0, 0, 3}, {0, 0, 0, 3}};
  item.kind = 11;
  LspConverter convert(a, PositionEncoding::Utf8);
  auto converted = convert.to_type_hierarchy_item(item);
  // Fatal, because the lines after it dereference the result.
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->data, "App:App|T:App.TFoo");
  // No detail was set on the item, and the converter does not make one up from the unit.
  EXPECT_FALSE(converted->detail);
}

}  // namespace
}  // namespace korvex::server
