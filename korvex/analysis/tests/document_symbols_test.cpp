// The documentation structure and the outline of the fixture program's
// files, as golden dumps (LUMENAR_UPDATE_GOLDEN=1 rewrites them) and as
// the edge cases the dumps alone would not make plain.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/tests/symbols_fixture.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/doc_id.h"
#include "korvex/types/ty.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

using testing::SymbolsProgram;

// Only the file name is kept, so the dumps don't depend on where the test data lies. The first
// range is the whole declaration and the one after "name" its selection range, for example
// "Decls.pas:3:1-5:4 name 3:3-3:7". A location without a file gives "nowhere".
std::string range_text(db::RootDatabase& db, const db::SymbolRange& r) {
  if (!r.file) return "nowhere";
  const std::string name = std::filesystem::path(db::source_file::path(db, r.file)).filename().string();
  const auto& a = r.range;
  const auto& s = r.selection_range;
  return fmt::format("{}:{}:{}-{}:{} name {}:{}-{}:{}", name, a.start_line, a.start_col, a.end_line, a.end_col,
                     s.start_line, s.start_col, s.end_line, s.end_col);
}

// Quotes keep an empty text apart from an absent one in the dumps: the first prints as two quotes,
// the second as a hyphen.
std::string shown(const std::optional<wisp::WispText>& t) { return t ? "\"" + t->str() + "\"" : "-"; }
std::string shown(const std::optional<std::string>& t) { return t ? "\"" + *t + "\"" : "-"; }

// Appends two lines for an entry and then its children one level deeper. An empty string padded to
// depth * 2 makes the indent, so depth 2 gives four spaces; the pair of arguments appears twice
// because each of the two lines is indented.
void dump(db::RootDatabase& db, const std::vector<StructureEntry>& entries, int depth, std::string& out) {
  for (const StructureEntry& e : entries) {
    out += fmt::format("{:{}}{} kind={} vis={}{} detail={} id={} cref={} doc={}\n{:{}}  at {}", "", depth * 2,
                       e.name.view(), e.kind, e.visibility, e.is_overload ? " overload" : "", shown(e.detail),
                       shown(e.element_id), shown(e.cref), shown(e.doc), "", depth * 2, range_text(db, e.location));
    // Written only when present, so an entry recorded at a single place is told apart from one
    // with two.
    if (e.earlier_location) out += " earlier " + range_text(db, *e.earlier_location);
    out += "\n";
    dump(db, e.children, depth + 1, out);
  }
}

// The outline's counterpart, with the same layout. The category is cast to int because fmt doesn't
// format a scoped enumeration by itself.
void dump(db::RootDatabase& db, const std::vector<OutlineItem>& items, int depth, std::string& out) {
  for (const OutlineItem& e : items) {
    out += fmt::format("{:{}}{} cat={} kind={} vis={} detail={} doc={}\n{:{}}  at {}", "", depth * 2, e.name.view(),
                       static_cast<int>(e.category), e.kind, e.visibility, shown(e.detail), shown(e.doc), "", depth * 2,
                       range_text(db, e.location));
    if (e.other_location) out += " other " + range_text(db, *e.other_location);
    out += "\n";
    dump(db, e.children, depth + 1, out);
  }
}

void expect_golden(const std::string& name, const std::string& got) {
  const std::string path = testing::kSymbols + "/golden/" + name;
  // The variable only has to exist; its value isn't looked at. With it set, the dump is written
  // and nothing is compared, so such a run says nothing about whether the output was right.
  if (std::getenv("LUMENAR_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(testing::kSymbols + "/golden");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // Binary mode on both sides keeps line ends from being translated, and the comparison is byte
    // for byte.
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  // A golden file that can't be opened leaves the wanted text empty, so the comparison fails for
  // any dump that isn't empty itself.
  std::ifstream in(path, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "golden " << name;
}

// Each file yields two golden files named after it, such as Decls.pas.structure.txt and
// Decls.pas.outline.txt, so a change in one view doesn't disturb the other's dump.
TEST(DocumentSymbols, GoldenDumps) {
  SymbolsProgram p;
  for (const char* file : {"Decls.pas", "Many.pas", "Lists.pas", "Symbols.dpr"}) {
    Analysis a = p.host.snapshot();
    const auto structure = a.document_structure(p.project, p.file(file));
    const auto outline = a.document_symbols(p.project, p.file(file));
    ASSERT_TRUE(structure && outline) << file;
    std::string s, o;
    dump(a.db(), *structure, 0, s);
    dump(a.db(), *outline, 0, o);
    expect_golden(std::string(file) + ".structure.txt", s);
    expect_golden(std::string(file) + ".outline.txt", o);
  }
}

// Searches one level only and returns the first match, which for overloads is the first one
// listed. The pointer leads into the given vector and is good only while that vector lives
// unchanged.
const StructureEntry* find(const std::vector<StructureEntry>& list, std::string_view name) {
  for (const StructureEntry& e : list)
    if (e.name == name) return &e;
  return nullptr;
}
const OutlineItem* find(const std::vector<OutlineItem>& list, std::string_view name) {
  for (const OutlineItem& e : list)
    if (e.name == name) return &e;
  return nullptr;
}

// The expected order is computed from the type's own overload chain instead of being written out,
// so the test states the relation between the two orders and not the ids themselves.
TEST(DocumentSymbols, OverloadsComeInReverseChainOrderWithTheirOwnIds) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  const auto structure = a.document_structure(p.project, p.file("Decls.pas"));
  ASSERT_TRUE(structure);
  const StructureEntry* foo = find(*structure, "TFoo");
  ASSERT_NE(foo, nullptr);
  // The chain from the member the class's table holds.
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Unit unit = db::unit_module::unit(db, db::resolve_project_unit(db, p.project, p.file("Decls.pas")));
  const types::Sym foo_sym = db::unit::symtable(db, db::unit::intf(db, unit)).lookup("TFoo", 0);
  // The member table answers with one symbol for the name Bar; the other overloads are reached
  // from it through OverloadChain below.
  const types::Sym held = types::ty::member_table(t, types::sym::ty(t, foo_sym))->lookup("Bar", 0);
  std::vector<std::string> chain;
  for (types::Sym s : types::OverloadChain(types::with_db(t, held))) chain.push_back(display::element_id(t, s));
  // The count is asserted because chain[2], chain[1] and chain[0] are indexed further down.
  ASSERT_EQ(chain.size(), 3u);
  std::vector<std::string> listed;
  for (const StructureEntry& e : foo->children)
    if (e.name == "Bar") {
      EXPECT_TRUE(e.is_overload);
      listed.push_back(e.element_id->str());
    }
  // The entries must be the chain read backwards: the symbol the table holds, chain[0], is listed
  // last.
  EXPECT_EQ(listed, (std::vector<std::string>{chain[2], chain[1], chain[0]}));
  EXPECT_NE(listed[0], listed[1]) << "each overload has its parameter list in its id";
}

// Filtering by target and level leaves out what other parts of the program log during the capture,
// so tests can compare the whole list and thereby also rule out extra errors.
std::vector<std::string> analysis_errors(const support::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records())
    if (r.target == "korvex_analysis" && r.level == support::log::Level::Error) out.push_back(r.message);
  return out;
}

// Both views are taken from the same snapshot of Decls.pas, so a difference found below lies in
// how each is built and not in the input.
TEST(DocumentSymbols, StructureAndOutlineDifferWhereTheyShould) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  // The capture must exist before the structure is requested, or the message would be missed. It
  // is compared before the outline is requested, so messages from that call can't mix in.
  support::log::Capture capture;
  const auto structure = a.document_structure(p.project, p.file("Decls.pas"));
  ASSERT_TRUE(structure);
  // A member declared without a location is left out, and said so; its
  // siblings and its container stay.
  EXPECT_EQ(analysis_errors(capture),
            (std::vector<std::string>{"Cannot find decl locations for symbol Decls.TCallback.Invoke"}));
  ASSERT_NE(find(*structure, "TCallback"), nullptr);
  EXPECT_TRUE(find(*structure, "TCallback")->children.empty());
  const auto outline = a.document_symbols(p.project, p.file("Decls.pas"));
  ASSERT_TRUE(outline);

  // An alias declares no members.
  ASSERT_NE(find(*structure, "TAlias"), nullptr);
  EXPECT_TRUE(find(*structure, "TAlias")->children.empty());
  EXPECT_TRUE(find(*outline, "TAlias")->children.empty());

  // A method declared in the class and defined below: the structure shows
  // the definition first, the outline the declaration.
  const StructureEntry* bar = find(find(*structure, "TFoo")->children, "Bar");
  const OutlineItem* obar = find(find(*outline, "TFoo")->children, "Bar");
  ASSERT_TRUE(bar && obar && bar->earlier_location && obar->other_location);
  // The structure's main location lies further down the file than its earlier one, which makes it
  // the definition below the class. The next two lines check that the outline holds the same two
  // places with their roles swapped.
  EXPECT_GT(bar->location.range.start_line, bar->earlier_location->range.start_line);
  EXPECT_EQ(obar->location, *bar->earlier_location);
  EXPECT_EQ(*obar->other_location, bar->location);
  // With two locations recorded, decl_name_range answers the second one, here the definition;
  // Limit below covers the case with one.
  EXPECT_EQ(decl_name_range(*obar), bar->location);
  // Recorded once: no second location, and the name range is the one.
  const OutlineItem* limit = find(*outline, "Limit");
  ASSERT_NE(limit, nullptr);
  EXPECT_FALSE(limit->other_location);
  EXPECT_EQ(decl_name_range(*limit), limit->location);

  // Section entries follow every symbol in the structure.
  size_t first_section = structure->size();
  // first_section starts at the list's size, so symbols pass until a section entry is met. If one
  // stood at index 7, a symbol at index 9 would fail, as 9 is not less than 7.
  for (size_t i = 0; i < structure->size(); ++i)
    if ((*structure)[i].kind == kSectionKindCode) {
      first_section = std::min(first_section, i);
    } else {
      EXPECT_LT(i, first_section) << (*structure)[i].name.view() << " after a section entry";
    }
  // Without a single section entry the loop would pass without having tested anything, so at least
  // one is required.
  EXPECT_LT(first_section, structure->size());

  // The unit-level copies of an unscoped enumeration's constants are
  // structure entries but no outline items; the enumeration lists its own.
  EXPECT_NE(find(*structure, "Red"), nullptr);
  EXPECT_EQ(find(*outline, "Red"), nullptr);
  EXPECT_NE(find(find(*outline, "TColor")->children, "Red"), nullptr);
  EXPECT_EQ(find(*structure, "Fast"), nullptr) << "a scoped enumeration's constants are not copied";

  // A clause holds the names it lists, which leave the top level.
  const OutlineItem* uses = nullptr;
  // The kind alone could fit several sections, so the clause is picked by also holding the name
  // Lists.
  for (const OutlineItem& i : *outline)
    if (i.category == OutlineCategory::Section && i.kind == 5 && find(i.children, "Lists")) uses = &i;
  ASSERT_NE(uses, nullptr);
  EXPECT_EQ(uses->children.size(), 1u);
  EXPECT_EQ(uses->children[0].category, OutlineCategory::ClauseName);
  EXPECT_EQ(find(*outline, "Lists"), nullptr);
}

TEST(DocumentSymbols, TopLevelItemsArePositionOrderedPastTwentyEntries) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  const auto structure = a.document_structure(p.project, p.file("Many.pas"));
  const auto outline = a.document_symbols(p.project, p.file("Many.pas"));
  ASSERT_TRUE(structure && outline);
  // Both lists must be longer than twenty entries, or the order checks would pass on a fixture too
  // small to mean much.
  ASSERT_GT(structure->size(), 20u);
  ASSERT_GT(outline->size(), 20u);
  // Pairs compare by line first and by column only on the same line, so (4, 9) comes before (5,
  // 1).
  auto key = [](const db::SymbolRange& r) { return std::pair(r.range.start_line, r.range.start_col); };
  for (size_t i = 1; i < structure->size(); ++i) {
    const StructureEntry &x = (*structure)[i - 1], &y = (*structure)[i];
    // Order holds within the symbols and within the sections, but not across the border: the first
    // section entry may well start above the last symbol, so that one pair is skipped.
    if ((x.kind == kSectionKindCode) == (y.kind == kSectionKindCode)) {
      EXPECT_LE(key(x.location), key(y.location)) << x.name.view() << " before " << y.name.view();
    }
  }
  // The outline needs no such exception, as sections there stand among the other items by
  // position.
  for (size_t i = 1; i < outline->size(); ++i)
    EXPECT_LE(key((*outline)[i - 1].location), key((*outline)[i].location));
  // Run1..Run4 are declared in order and defined in reverse: the structure
  // follows the definitions, the outline the declarations.
  std::vector<std::string> s_runs, o_runs;
  for (const StructureEntry& e : *structure)
    if (e.name.view().starts_with("Run")) s_runs.push_back(e.name.str());
  for (const OutlineItem& e : *outline)
    if (e.name.view().starts_with("Run")) o_runs.push_back(e.name.str());
  EXPECT_EQ(s_runs, (std::vector<std::string>{"Run4", "Run3", "Run2", "Run1"}));
  EXPECT_EQ(o_runs, (std::vector<std::string>{"Run1", "Run2", "Run3", "Run4"}));
}

// The two views treat the same lack differently: the outline logs an error and comes back empty,
// while the structure panics.
TEST(DocumentSymbols, AUnitWithoutSourceMap) {
  // No document of a project resolves to one; System, which the fixture
  // has no source of, is such a unit.
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::UnitInfo system = db::resolve_unit_name(db, db::project_package(db, p.project), "System");
  const db::Unit unit = db::unit_module::unit(db, db::unit_module_of(db, system));
  // Confirms the precondition first; if System had a source map, the checks below would be testing
  // an ordinary unit.
  ASSERT_FALSE(db::unit::source_map(db, unit));
  support::log::Capture capture;
  EXPECT_TRUE(unit_outline(db, unit).empty());
  EXPECT_EQ(analysis_errors(capture), (std::vector<std::string>{"Expect source_map for the unit System"}));
  try {
    (void)unit_structure(db, unit);
    // Reached only if no panic was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "the structure answered";
  } catch (const support::Panic& panic) {
    EXPECT_EQ(panic.message, "Expect source_map for the unit");
  }
}

}  // namespace
}  // namespace korvex::analysis
