#pragma once
// Every table of one database, built up front in ingredient order and shared
// by the database and its snapshots. No lookup ever creates a table.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "korvex/engine/input.h"
#include "korvex/engine/interned.h"
#include "korvex/engine/query_table.h"
#include "korvex/engine/tracked.h"

namespace korvex::engine {

class DatabaseStorage {
 public:
  DatabaseStorage();
  DatabaseStorage(const DatabaseStorage&) = delete;
  DatabaseStorage& operator=(const DatabaseStorage&) = delete;

  InternedTable& interned(Interned i) { return interned_[static_cast<size_t>(i)]; }
  InputTable& input(Input i) { return inputs_[static_cast<size_t>(i)]; }
  SingletonTable& singleton(Singleton i) { return singletons_[static_cast<size_t>(i)]; }
  TrackedTable& tracked(Tracked i) { return tracked_[static_cast<size_t>(i)]; }
  QueryTable& query(Query i) { return queries_[static_cast<size_t>(i)]; }

  // Only under exclusive write access, after the new revision has begun:
  // drops the `abandoned` tracked structs (created by executions that
  // unwound) that no memo of their creating query lists, then frees every
  // record and memo displaced during the previous revision and every
  // tracked struct dropped since. Returns how many were freed.
  size_t reset_for_new_revision(const std::vector<DependencyIndex>& abandoned = {});

  // Outputs no query produces any more: a tracked struct is dropped (freed
  // at the next write access) with the memos its kind keys, an assigned
  // value's memo is dropped, and whatever a dropped memo's query produced
  // goes the same way. Safe while snapshots read.
  void drop_outputs(std::vector<DependencyIndex> work);

 private:
  // The query tables keyed by each kind of tracked struct and of interned
  // value, among those installed now.
  struct KeyedTables {
    std::array<std::vector<QueryTable*>, kTrackedCount> by_record;
    std::array<std::vector<QueryTable*>, kInternedCount> by_value;
  };
  KeyedTables keyed_tables();
  // Under exclusive write access: drops the interned values that name any of
  // `gone`, and the memos they keyed with what those produced.
  void drop_values_naming(const KeyedTables& keyed, std::vector<DependencyIndex> gone);

  template <class Table, size_t N, size_t... I>
  static std::array<Table, N> build(Kind kind, std::index_sequence<I...>) {
    return std::array<Table, N>{Table(IngredientIndex::make(kind, static_cast<uint16_t>(I)))...};
  }
  template <class Table, size_t N>
  static std::array<Table, N> build(Kind kind) {
    return build<Table, N>(kind, std::make_index_sequence<N>{});
  }

  std::array<InternedTable, kInternedCount> interned_;
  std::array<InputTable, kInputCount> inputs_;
  std::array<SingletonTable, kSingletonCount> singletons_;
  std::array<TrackedTable, kTrackedCount> tracked_;
  std::array<QueryTable, kQueryCount> queries_;
};

}  // namespace korvex::engine
