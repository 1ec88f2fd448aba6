#include "korvex/engine/storage.h"

#include <algorithm>
#include <optional>

#include "korvex/engine/query_info.h"

namespace korvex::engine {

DatabaseStorage::DatabaseStorage()
    : interned_(build<InternedTable, kInternedCount>(Kind::Interned)),
      inputs_(build<InputTable, kInputCount>(Kind::Input)),
      singletons_(build<SingletonTable, kSingletonCount>(Kind::Singleton)),
      tracked_(build<TrackedTable, kTrackedCount>(Kind::Tracked)),
      queries_(build<QueryTable, kQueryCount>(Kind::Query)) {}

void DatabaseStorage::drop_outputs(std::vector<DependencyIndex> work) {
  // The tables keyed by each kind of tracked struct, gathered when needed.
  std::optional<std::array<std::vector<QueryTable*>, kTrackedCount>> keyed;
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
      if (!keyed) {
        keyed.emplace();
        for (auto& table : queries_) {
          const QueryOps* ops = table.ops();
          if (ops != nullptr && ops->key_record) (*keyed)[static_cast<size_t>(*ops->key_record)].push_back(&table);
        }
      }
      for (QueryTable* table : (*keyed)[static_cast<size_t>(t)]) produced(table->remove_memo(d.key_index));
    } else if (kind.kind == Kind::Query) {
      const auto q = static_cast<Query>(kind.local);
      produced(query(q).remove_memo(dependency_key(q, d.key())));
    }
  }
}

size_t DatabaseStorage::reset_for_new_revision(const std::vector<DependencyIndex>& abandoned) {
  std::vector<DependencyIndex> drop;
  for (const DependencyIndex& d : abandoned) {
    const IngredientKind kind = IngredientKind::decode(d.ingredient_index);
    if (kind.kind != Kind::Tracked) continue;
    const std::optional<DatabaseKeyIndex> creator = tracked(static_cast<Tracked>(kind.local)).creator(d.key_index);
    if (!creator) continue;  // dropped or freed already
    // A later execution of the same query that completed met it again: kept.
    const IngredientKind by = IngredientKind::decode(creator->ingredient_index);
    if (by.kind == Kind::Query) {
      if (const MemoBase* memo = query(static_cast<Query>(by.local)).memo_map().get(creator->key_index)) {
        const Edge mine{EdgeKind::Output, d.ingredient_index.value, d.key_index.value};
        const std::vector<Edge> edges = origin_edges(memo->revisions.origin);
        if (std::find(edges.begin(), edges.end(), mine) != edges.end()) continue;
      }
    }
    drop.push_back(d);
  }
  if (!drop.empty()) drop_outputs(std::move(drop));
  size_t freed = 0;
  for (auto& t : tracked_) freed += t.release_removed();
  for (auto& q : queries_) freed += q.deferred_releases().drain();
  return freed;
}

}  // namespace korvex::engine
