// The symbol indexes of the fixture program's units through the real
// analyser, and the workspace symbol search over them.

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/tests/symbols_fixture.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/symbol_index.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "support/log/log.h"
#include "support/log/log_sinks.h"

namespace korvex::analysis {
namespace {

using testing::SymbolsProgram;

struct All {
  using State = bool;
  State start() const { return true; }
  State accept(State, uint8_t) const { return true; }
  bool is_match(State) const { return true; }
  bool can_match(State) const { return true; }
};

// key -> the entries' (container, name) in index order.
std::map<std::string, std::vector<std::string>> index_groups(const db::SymbolIndex& index) {
  std::map<std::string, std::vector<std::string>> out;
  All all;
  auto stream = support::fst::search(index.map, all);
  while (stream.next())
    for (const db::SymbolEntry& e : index.entries_of(stream.value()))
      out[std::string(stream.key())].push_back((e.container ? e.container->str() + "." : "") + e.name.str());
  return out;
}

TEST(SymbolIndex, ListsAUnitsDeclarationsUnderTheirKeys) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Unit impl = db::unit_module::unit(db, db::resolve_project_unit(db, p.project, p.file("Decls.pas")));
  const db::Unit intf = db::unit::intf(db, impl);
  ASSERT_TRUE(intf);
  const auto impl_keys = index_groups(db::unit_symbol_index(db, impl));
  const auto intf_keys = index_groups(db::unit_symbol_index(db, intf));

  // The overloads of TFoo.Bar in one group, the one reached through the
  // chain first: the same order the structure lists them in.
  const auto structure = a.document_structure(p.project, p.file("Decls.pas"));
  ASSERT_TRUE(structure);
  std::vector<std::string> bar_details;
  for (const StructureEntry& e : *structure)
    if (e.name == "TFoo")
      for (const StructureEntry& c : e.children)
        if (c.name == "Bar") bar_details.push_back(c.detail->str());
  std::vector<std::string> indexed_details;
  const db::SymbolIndex& index = db::unit_symbol_index(db, impl);
  for (const db::SymbolEntry& e : index.entries_of(*index.map.get("tfoo.bar"))) indexed_details.push_back(e.detail.str());
  EXPECT_EQ(indexed_details, bar_details);

  const struct {
    const char* key;
    std::vector<std::string> impl;  // empty: absent
    bool in_interface_index;
  } cases[] = {
      {"tfoo.bar", {"TFoo.Bar", "TFoo.Bar", "TFoo.Bar"}, true},
      {"bar", {"Bar"}, true},  // the unit-level routine is another key
      {"tcolor.red", {"TColor.Red"}, true},
      {"red", {"Red"}, true},  // an unscoped enumeration's constant also at unit level
      {"tmode.fast", {"TMode.Fast"}, true},
      {"fast", {}, false},  // a scoped one only under its enumeration
      {"talias.bar", {"TAlias.Bar", "TAlias.Bar", "TAlias.Bar"}, true},  // an alias lists the members again
      {"talias.value", {"TAlias.Value"}, true},
      {"tbox<t>.item", {"TBox<T>.Item"}, true},
      {"hidden", {"Hidden"}, false},  // implementation only
      {"decls", {"Decls"}, true},     // the unit's own symbol
      {"tcallback", {"TCallback"}, true},
      {"tcallback.invoke", {}, false},  // declared without a location: left out
  };
  for (const auto& c : cases) {
    const auto it = impl_keys.find(c.key);
    if (c.impl.empty()) {
      EXPECT_EQ(it, impl_keys.end()) << c.key;
    } else {
      ASSERT_NE(it, impl_keys.end()) << c.key;
      EXPECT_EQ(it->second, c.impl) << c.key;
    }
    EXPECT_EQ(intf_keys.contains(c.key), c.in_interface_index) << c.key;
  }
}

TEST(SymbolIndex, LocationsOfDeclarationAndDefinition) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Unit impl = db::unit_module::unit(db, db::resolve_project_unit(db, p.project, p.file("Decls.pas")));
  const db::SymbolIndex& index = db::unit_symbol_index(db, impl);
  for (const db::SymbolEntry& e : index.entries_of(*index.map.get("tfoo.bar"))) {
    ASSERT_TRUE(e.earliest_location.file) << "declared in the class, defined below";
    EXPECT_LT(e.earliest_location.range.start_line, e.latest_location.range.start_line);
  }
  for (const db::SymbolEntry& e : index.entries_of(*index.map.get("limit"))) {
    EXPECT_FALSE(e.earliest_location.file) << "recorded once";
    EXPECT_TRUE(e.latest_location.file);
  }
}

// Sets a flag when a record containing `text` has been written `after` times.
class FlagAtRecord : public support::log::Sink {
 public:
  FlagAtRecord(std::string text, int after)
      : Sink(support::log::Filter(support::log::Level::Trace)), text_(std::move(text)), after_(after) {}
  void write(const support::log::RecordView& record) override {
    if (record.message.find(text_) != std::string_view::npos && --after_ == 0) flag->store(true);
  }
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);

 private:
  std::string text_;
  int after_;
};

std::vector<std::string> names(const std::vector<db::SymbolEntry>& entries) {
  std::vector<std::string> out;
  for (const db::SymbolEntry& e : entries) out.push_back((e.container ? e.container->str() + "." : "") + e.name.str());
  return out;
}

TEST(WorkspaceSymbols, FindsBySubsequenceAndRanksByName) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  const auto hits = a.workspace_symbols(p.project, SymbolSearch{"tsl", 256});
  ASSERT_TRUE(hits);
  const std::vector<std::string> got = names(*hits);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "TStringList");
  EXPECT_EQ(std::count(got.begin(), got.end(), "TSet"), 0);
  // Members are found through their container, scoring nothing of their own.
  const std::set<std::string> all(got.begin(), got.end());
  for (const char* member : {"TStringList.Add", "TStringList.Count", "TStringList.Sort"})
    EXPECT_TRUE(all.contains(member)) << member;
  EXPECT_EQ(std::count(got.begin(), got.end(), "TStringList"), 1) << "Lists is searched once";

  EXPECT_TRUE(a.workspace_symbols(p.project, SymbolSearch{"tsl", 0})->empty());
  EXPECT_TRUE(a.workspace_symbols(p.project, SymbolSearch{"qqqq", 256})->empty()) << "no match: empty, not none";
  const auto one = a.workspace_symbols(p.project, SymbolSearch{"tsl", 1});
  EXPECT_EQ(names(*one), (std::vector<std::string>{"TStringList"}));
}

TEST(WorkspaceSymbols, EachSourceFileIsWalkedOnce) {
  SymbolsProgram p;
  Analysis a = p.host.snapshot();
  db::RootDatabase& db = a.db();
  std::vector<const db::SymbolIndex*> indexes;
  VisitedUnits visited;
  const db::Package package = db::project_package(db, p.project);
  for (const auto& entry : db::package_units(db, package).map)
    EXPECT_FALSE(collect_file_symbols(indexes, db, entry.value, visited, nullptr));
  // Decls, Many and Lists, and the units the fixture has no source of
  // (nothing indexed), each once though reached from several units.
  std::set<const db::SymbolIndex*> distinct(indexes.begin(), indexes.end());
  EXPECT_EQ(distinct.size(), indexes.size());
  EXPECT_EQ(indexes.size(), visited.size());
  EXPECT_EQ(std::count_if(visited.begin(), visited.end(), [](uint64_t v) { return v < (uint64_t{1} << 32); }), 3);
}

TEST(WorkspaceSymbols, AFlagStopsTheSearch) {
  SymbolsProgram p;
  const auto set = std::make_shared<std::atomic<bool>>(true);
  {
    Analysis a = p.host.snapshot();
    EXPECT_FALSE(a.workspace_symbols(p.project, SymbolSearch{"tsl", 256}, set)) << "set before";
    EXPECT_FALSE(a.workspace_symbols(p.project, SymbolSearch{"", 0}, set)) << "set before, limit 0";
  }
  support::log::set_target_level("korvex_analysis", support::log::Level::Trace);
  const struct {
    const char* record;
    int after;
  } moments[] = {
      {"Collect symbols from file", 2},  // during the walk
      {"Search '", 1},                   // after the walk, before the first key
  };
  for (const auto& m : moments) {
    Analysis a = p.host.snapshot();
    auto sink = std::make_shared<FlagAtRecord>(m.record, m.after);
    support::log::add_sink(sink);
    const auto hits = a.workspace_symbols(p.project, SymbolSearch{"t", 256}, sink->flag);
    support::log::remove_sink(sink);
    EXPECT_TRUE(sink->flag->load()) << m.record;
    EXPECT_FALSE(hits) << m.record;
  }
  support::log::set_target_level("korvex_analysis", support::log::Level::Info);
  Analysis a = p.host.snapshot();
  EXPECT_TRUE(a.workspace_symbols(p.project, SymbolSearch{"t", 256}, std::make_shared<std::atomic<bool>>(false)));
}

// Many synthetic indexes: the empty query's cut and the ranking over a union.
db::SymbolIndex synthetic(const std::vector<std::string>& names) {
  std::vector<db::SymbolEntry> entries;
  for (const std::string& n : names) {
    db::SymbolEntry e;
    e.name = wisp::WispText(n);
    entries.push_back(std::move(e));
  }
  return db::build_symbol_index(std::move(entries));
}

TEST(WorkspaceSymbols, AnEmptyQueryTakesLimitOfTheFirstLimitPlusOneKeys) {
  std::vector<db::SymbolIndex> owned;
  for (int u = 0; u < 3; ++u) {
    std::vector<std::string> ns;
    for (int i = 0; i < 150; ++i) ns.push_back(fmt::format("N{:04}", i * 3 + u));
    ns.push_back("Shared");  // one key in every map
    owned.push_back(synthetic(ns));
  }
  std::vector<const db::SymbolIndex*> indexes;
  for (const auto& i : owned) indexes.push_back(&i);
  // Keys in ascending order over the union: n0000 .. n0449, then shared
  // (three entries under one key).
  std::vector<std::string> order;
  for (int i = 0; i < 450; ++i) order.push_back(fmt::format("N{:04}", i));
  const std::set<std::string> first_257(order.begin(), order.begin() + 257);
  const auto hits = search_workspace_symbols(indexes, "", 256, nullptr);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 256u);
  std::set<std::string> seen;
  for (const auto& e : *hits) {
    EXPECT_TRUE(first_257.contains(e.name.str())) << e.name.view();
    EXPECT_TRUE(seen.insert(e.name.str()).second) << e.name.view();
  }
  EXPECT_EQ(search_workspace_symbols(indexes, "", std::nullopt, nullptr)->size(), 453u) << "without a limit, all";
  // A key held by several maps yields the entries of each.
  const auto shared = search_workspace_symbols(indexes, "shared", std::nullopt, nullptr);
  EXPECT_EQ(names(*shared), (std::vector<std::string>{"Shared", "Shared", "Shared"}));
}

TEST(WorkspaceSymbols, HitsComeBestFirst) {
  const db::SymbolIndex a = synthetic({"GetDeclaration", "Get_Decl", "XGetDeclX", "getdecl"});
  const db::SymbolIndex b = synthetic({"GetDecl", "gxexd", "GiantElephantTrunkDecl"});
  const auto hits = search_workspace_symbols({&a, &b}, "GetDecl", std::nullopt, nullptr);
  ASSERT_TRUE(hits);
  std::vector<uint64_t> scores;
  for (const auto& e : *hits) scores.push_back(workspace_symbol_score(e.name.view(), "GetDecl"));
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend())) << fmt::format("{}", fmt::join(scores, " "));
  EXPECT_EQ(hits->size(), 6u) << "gxexd lacks the query";
  // With a limit, the best ones survive (which of equal scores is open).
  const auto top3 = search_workspace_symbols({&a, &b}, "GetDecl", 3, nullptr);
  ASSERT_EQ(top3->size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(workspace_symbol_score((*top3)[i].name.view(), "GetDecl"), scores[i]) << (*top3)[i].name.view();

  // Names under one key differ in letter case, so each is scored on its
  // own: the exact spellings outrank the lower-case one.
  const db::SymbolIndex cased = synthetic({"getdecl", "GetDecl", "GetDecl", "getDecl"});
  const auto exact = search_workspace_symbols({&cased}, "GetDecl", 2, nullptr);
  EXPECT_EQ(names(*exact), (std::vector<std::string>{"GetDecl", "GetDecl"}));
}

// The name typed in full comes first, then names that start with it, then
// the fuzzy matches, whatever their fuzzy scores say.
TEST(WorkspaceSymbols, ExactThenPrefixThenFuzzy) {
  struct Case {
    const char* query;
    std::vector<const char*> names;  // in the index
    std::vector<std::vector<const char*>> tiers;  // expected, best tier first; any order inside one
  };
  const Case cases[] = {
      {"TList", {"TListAdapter", "TStringList", "TList", "TLists", "XTList"},
       {{"TList"}, {"TListAdapter", "TLists"}, {"TStringList", "XTList"}}},
      // Letter case and type parameters do not matter for the tiers.
      {"tpasresolver", {"TPasResolverHub", "TPasResolver<T>", "TPasResolverResult", "TPasRes"},
       {{"TPasResolver<T>"}, {"TPasResolverHub", "TPasResolverResult"}}},
      {"Get", {"Budget", "GetX", "get"}, {{"get"}, {"GetX"}, {"Budget"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const db::SymbolIndex index = synthetic(std::vector<std::string>(c.names.begin(), c.names.end()));
    const auto hits = search_workspace_symbols({&index}, c.query, std::nullopt, nullptr);
    ASSERT_TRUE(hits);
    size_t at = 0;
    for (const auto& tier : c.tiers) {
      ASSERT_LE(at + tier.size(), hits->size());
      std::set<std::string> got, want(tier.begin(), tier.end());
      for (size_t i = 0; i < tier.size(); ++i) got.insert((*hits)[at + i].name.str());
      EXPECT_EQ(got, want);
      at += tier.size();
    }
    EXPECT_EQ(at, hits->size());
  }
}

}  // namespace
}  // namespace korvex::analysis
