#include "korvex/analysis/workspace_symbols.h"

#include <algorithm>

#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/utils/subsequence_automaton.h"
#include "support/core/name_hash.h"
#include "support/fst/map.h"
#include "support/fuzzy/fuzzy.h"
#include "support/log/log.h"

namespace korvex::analysis {

namespace {

constexpr std::string_view kWorkspaceSymbolsLog = "korvex_analysis";

bool is_set(const CancelHandle& cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

constexpr support::fuzzy::Settings kSearchSettings{
    .match = 16,
    .gap_start = -3,
    .gap_extension = -1,
    .first_char_multiplier = 2,
    .bonus_head = 8,
    .bonus_separator = 7,
    .bonus_camel = 6,
    .bonus_consecutive = 4,
    .case_mismatch = -2,
};

struct Hit {
  const db::SymbolEntry* entry;
  uint64_t score;
};
// The root of the heap holds the lowest score.
bool higher(const Hit& a, const Hit& b) { return a.score > b.score; }

// Bits above the fuzzy score: a name equal to the query (letter case
// ignored, type parameters left out) ranks first, one starting with it next,
// then the rest by their fuzzy score.
constexpr int kTierShift = 40;

uint64_t match_tier(std::string_view name, std::string_view query) {
  name = name.substr(0, name.find('<'));
  if (query.size() > name.size() || !support::names_equal(name.substr(0, query.size()), query)) return 0;
  return name.size() == query.size() ? 2 : 1;
}

}  // namespace

uint64_t workspace_symbol_score(std::string_view name, std::string_view query) {
  if (query.empty()) return 0;
  // A poor match can score below nothing; it ranks as a hit found through
  // its container only, not above every other hit.
  const int64_t fuzzy = std::clamp<int64_t>(fuzzy_score(name, query).value_or(0), 0, (int64_t{1} << kTierShift) - 1);
  return (match_tier(name, query) << kTierShift) | static_cast<uint64_t>(fuzzy);
}

std::optional<int64_t> fuzzy_score(std::string_view candidate, std::string_view query) {
  return support::fuzzy::score(candidate, query, kSearchSettings);
}

bool collect_file_symbols(std::vector<const db::SymbolIndex*>& out, db::RootDatabase& db, db::UnitInfo unit,
                          VisitedUnits& visited, const CancelHandle& cancel) {
  std::vector<db::UnitInfo> stack{unit};
  while (!stack.empty()) {
    if (is_set(cancel)) return true;
    const db::UnitInfo info = stack.back();
    stack.pop_back();
    const db::UnitOrigin origin = db::unit_info::origin(db, info);
    if (origin.tag == db::UnitOrigin::Source) {
      if (!visited.insert(origin.file.value).second) continue;
      support::log::trace(kWorkspaceSymbolsLog, "Collect symbols from file {} `{}`", origin.file.value,
                          db::source_file::path(db, origin.file));
    } else if (!visited.insert((uint64_t{1} << 32) | info.value).second) {
      continue;
    }
    const db::Unit u = db::unit_module::unit(db, db::unit_module_of(db, info));
    out.push_back(&db::unit_symbol_index(db, u));
    std::vector<db::UnitInfo> children;
    if (const db::Unit intf = db::unit::intf(db, u))
      for (db::UnitInfo used : db::unit::uses(db, intf)) children.push_back(used);
    for (db::UnitInfo used : db::unit::uses(db, u)) children.push_back(used);
    // The first used unit on top: walked in the order of the clauses.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

std::optional<std::vector<db::SymbolEntry>> search_workspace_symbols(
    const std::vector<const db::SymbolIndex*>& indexes, std::string_view query, std::optional<size_t> limit,
    const CancelHandle& cancel) {
  support::log::info(kWorkspaceSymbolsLog, "Search '{}' in {} units", query, indexes.size());
  if (limit == size_t{0}) {
    if (is_set(cancel)) return std::nullopt;
    return std::vector<db::SymbolEntry>();
  }
  const utils::SubsequenceAutomaton automaton(query);
  std::vector<Hit> heap;
  heap.reserve(std::min(limit.value_or(kDefaultSearchCapacity), size_t{4096}));
  // Pushes one key's entries; false once an empty query has its `limit`.
  auto add = [&](const db::SymbolIndex& index, uint64_t value) {
    // The entries of one key share it, mostly with the very same name
    // (overloads): such a name is scored once.
    std::string_view scored_name;
    uint64_t score = 0;
    bool scored = false;
    for (const db::SymbolEntry& entry : index.entries_of(value)) {
      if (!query.empty() && (!scored || entry.name.view() != scored_name)) {
        scored_name = entry.name.view();
        score = workspace_symbol_score(scored_name, query);
        scored = true;
      }
      heap.push_back(Hit{&entry, score});
      std::push_heap(heap.begin(), heap.end(), higher);
      if (limit && heap.size() > *limit) {
        std::pop_heap(heap.begin(), heap.end(), higher);
        heap.pop_back();
        // Every hit of an empty query scores 0: any `limit` of them do.
        if (query.empty()) return false;
      }
    }
    return true;
  };
  if (query.empty()) {
    // The first `limit` + 1 keys in ascending order across all maps: the
    // union merges the maps' streams.
    std::vector<const support::fst::Map*> maps;
    maps.reserve(indexes.size());
    for (const db::SymbolIndex* index : indexes) maps.push_back(&index->map);
    support::fst::Union<utils::SubsequenceAutomaton> keys(maps, automaton);
    bool full = false;
    while (!full && keys.next()) {
      for (const support::fst::UnionHit& pair : keys.hits()) {
        if (is_set(cancel)) return std::nullopt;
        if (!add(*indexes[pair.index], pair.value)) {
          full = true;
          break;
        }
      }
    }
  } else {
    // Every matching key is scored anyway and equal scores have no order, so
    // each map is streamed on its own: merging thousands of streams by key
    // cost more than the search itself.
    for (const db::SymbolIndex* index : indexes) {
      support::fst::Stream<utils::SubsequenceAutomaton> keys(index->map, automaton);
      while (keys.next()) {
        if (is_set(cancel)) return std::nullopt;
        add(*index, keys.value());
      }
    }
  }
  std::sort_heap(heap.begin(), heap.end(), higher);
  std::vector<db::SymbolEntry> out;
  out.reserve(heap.size());
  for (const Hit& h : heap) out.push_back(*h.entry);
  return out;
}

std::optional<std::vector<db::SymbolEntry>> workspace_symbol_search(db::RootDatabase& db, db::Project project,
                                                                    const SymbolSearch& search,
                                                                    const CancelHandle& cancel) {
  std::vector<const db::SymbolIndex*> indexes;
  VisitedUnits visited;
  const db::Package package = db::project_package(db, project);
  // Copied: the walk runs queries.
  std::vector<db::UnitInfo> units;
  for (const auto& entry : db::package_units(db, package).map) units.push_back(entry.value);
  for (db::UnitInfo unit : units)
    if (collect_file_symbols(indexes, db, unit, visited, cancel)) return std::nullopt;
  return search_workspace_symbols(indexes, search.query, search.limit, cancel);
}

}  // namespace korvex::analysis
