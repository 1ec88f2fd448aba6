#pragma once
// Symbol search by name over a project: the symbol indexes of every unit
// of the project and of every unit those use (each once), searched with
// an automaton that keeps the keys holding the query as a subsequence
// (map by map; an empty query merges the maps into one ascending stream,
// as it stops after `limit` + 1 keys), ranked by a fuzzy matcher on the
// symbol's name and cut to the best `limit`. A shared flag set by another party stops the walk and
// the search at the next unit or key.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/db/symbol_index.h"

namespace korvex::analysis {

// Set by whoever wants the search stopped; only read here. Null: none.
using CancelHandle = std::shared_ptr<const std::atomic<bool>>;

inline constexpr size_t kDefaultSearchCapacity = 256;

struct SymbolSearch {
  std::string query;  // may be empty: every symbol matches with score 0
  std::optional<size_t> limit;
};

// What a walk has met: source files by file id, units without a source
// (nothing to index, but walked once all the same) by unit id above 2^32.
using VisitedUnits = absl::flat_hash_set<uint64_t>;

// Appends the index of `unit` and of every unit it uses, depth first
// (interface uses, then its own), skipping what `visited` holds. True when
// the flag stopped the walk.
bool collect_file_symbols(std::vector<const db::SymbolIndex*>& out, db::RootDatabase& db, db::UnitInfo unit,
                          VisitedUnits& visited, const CancelHandle& cancel);

// The best hits, best first (equal scores in no defined order); none when
// the flag stopped it. An empty query with a limit stops after `limit` + 1
// hits.
std::optional<std::vector<db::SymbolEntry>> search_workspace_symbols(
    const std::vector<const db::SymbolIndex*>& indexes, std::string_view query, std::optional<size_t> limit,
    const CancelHandle& cancel);

// The matcher's score of a name for a query; none when the query's
// characters do not occur in it in order (case ignored).
std::optional<int64_t> fuzzy_score(std::string_view candidate, std::string_view query);
// A hit's score: a name equal to the query (ASCII case ignored, type
// parameters left out) above every name that starts with it, above the rest;
// within each, the fuzzy score (a negative or missing one counts 0). 0 for
// an empty query.
uint64_t workspace_symbol_score(std::string_view name, std::string_view query);

// Every unit of the project's package, one visited set for all; none when
// the flag stopped it.
std::optional<std::vector<db::SymbolEntry>> workspace_symbol_search(db::RootDatabase& db, db::Project project,
                                                                    const SymbolSearch& search,
                                                                    const CancelHandle& cancel);

}  // namespace korvex::analysis
