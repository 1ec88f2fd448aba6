#include "korvex/engine/storage.h"

#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "korvex/engine/query_info.h"

namespace korvex::engine {

DatabaseStorage::DatabaseStorage()
    : interned_(build<InternedTable, kInternedCount>(Kind::Interned)),
      inputs_(build<InputTable, kInputCount>(Kind::Input)),
      singletons_(build<SingletonTable, kSingletonCount>(Kind::Singleton)),
      tracked_(build<TrackedTable, kTrackedCount>(Kind::Tracked)),
      queries_(build<QueryTable, kQueryCount>(Kind::Query)) {}

DatabaseStorage::KeyedTables DatabaseStorage::keyed_tables() {
  // One pass over the query tables (their storage is installed as they
  // first run), not one per table that lost ids.
  KeyedTables keyed;
  for (auto& table : queries_) {
    const QueryOps* ops = table.ops();
    if (ops == nullptr) continue;
    if (ops->key_record) keyed.by_record[static_cast<size_t>(*ops->key_record)].push_back(&table);
    if (ops->key_interned) keyed.by_value[static_cast<size_t>(*ops->key_interned)].push_back(&table);
  }
  return keyed;
}

void DatabaseStorage::drop_outputs(std::vector<DependencyIndex> work) {
  // The tables keyed by each kind of tracked struct, gathered when needed.
  std::optional<KeyedTables> keyed;
  auto produced = [&](const std::vector<Edge>& edges) {
    for (const Edge& e : edges)
      if (e.kind == EdgeKind::Output) work.push_back(e.target());
  };
  while (!work.empty()) {
    const DependencyIndex d = work.back();
    work.pop_back();
    if (d.key_index.is_none()) continue;
    const IngredientKind kind = IngredientKind::decode(d.ingredient_index);
    if (kind.kind == Kind::Tracked) {
      const auto t = static_cast<Tracked>(kind.local);
      if (!tracked(t).remove(d.key_index)) continue;
      if (!keyed) keyed = keyed_tables();
      for (QueryTable* table : keyed->by_record[static_cast<size_t>(t)]) produced(table->remove_memo(d.key_index));
    } else if (kind.kind == Kind::Query) {
      const auto q = static_cast<Query>(kind.local);
      produced(query(q).remove_memo(dependency_key(q, d.key())));
    }
  }
}

size_t DatabaseStorage::reset_for_new_revision(const std::vector<DependencyIndex>& abandoned) {
  std::vector<DependencyIndex> drop;
  // The outputs of each creating memo met, gathered once: an unwound parse
  // leaves thousands of structs of one query behind.
  absl::flat_hash_map<const MemoBase*, absl::flat_hash_set<uint64_t>> outputs_of;
  for (const DependencyIndex& d : abandoned) {
    const IngredientKind kind = IngredientKind::decode(d.ingredient_index);
    if (kind.kind != Kind::Tracked) continue;
    const std::optional<DatabaseKeyIndex> creator = tracked(static_cast<Tracked>(kind.local)).creator(d.key_index);
    if (!creator) continue;  // dropped or freed already
    // A later execution of the same query that completed met it again: kept.
    const IngredientKind by = IngredientKind::decode(creator->ingredient_index);
    if (by.kind == Kind::Query) {
      if (const MemoBase* memo = query(static_cast<Query>(by.local)).memo_map().get(creator->key_index)) {
        auto [it, fresh] = outputs_of.try_emplace(memo);
        if (fresh)
          for (const Edge& e : origin_edges(memo->revisions.origin))
            if (e.kind == EdgeKind::Output) it->second.insert(pack_target(e.target()));
        if (it->second.contains(pack_target(d))) continue;
      }
    }
    drop.push_back(d);
  }
  if (!drop.empty()) drop_outputs(std::move(drop));
  size_t freed = 0;
  std::vector<Id> gone;
  std::vector<DependencyIndex> gone_names;  // records and values gone for good
  const KeyedTables keyed = keyed_tables();
  for (size_t t = 0; t < kTrackedCount; ++t) {
    freed += tracked_[t].release_removed(&gone);
    if (gone.empty()) continue;
    for (Id id : gone) gone_names.push_back(DependencyIndex{tracked_[t].ingredient_index(), id});
    // The memos these records keyed went when they were dropped; one a
    // reader computed for a key after that goes now. Then their pages.
    for (QueryTable* q : keyed.by_record[t]) {
      for (Id id : gone)
        if (q->memo_map().get(id) != nullptr) q->memo_map().remove(id);
      q->memo_map().release_empty_pages(gone);
    }
  }
  drop_values_naming(keyed, std::move(gone_names));
  for (auto& q : queries_) freed += q.deferred_releases().drain();
  return freed;
}

void DatabaseStorage::drop_values_naming(const KeyedTables& keyed, std::vector<DependencyIndex> gone) {
  // A value dropped may be named by values of another table (an instance by
  // its argument list): round by round until none is left.
  std::vector<DependencyIndex> outputs;
  std::vector<Id> dropped;
  while (!gone.empty()) {
    std::vector<DependencyIndex> next;
    for (size_t i = 0; i < kInternedCount; ++i) {
      dropped.clear();
      interned_[i].drop_naming(gone, dropped);
      if (dropped.empty()) continue;
      for (Id id : dropped) next.push_back(DependencyIndex{interned_[i].ingredient_index(), id});
      // The memos such values keyed, and what their queries produced.
      for (QueryTable* q : keyed.by_value[i]) {
        for (Id id : dropped)
          for (const Edge& e : q->remove_memo(id))
            if (e.kind == EdgeKind::Output) outputs.push_back(e.target());
        q->memo_map().release_empty_pages(dropped);
      }
    }
    gone = std::move(next);
  }
  // The structs among them are freed at the next write access.
  if (!outputs.empty()) drop_outputs(std::move(outputs));
}

}  // namespace korvex::engine
