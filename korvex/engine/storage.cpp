#include "korvex/engine/storage.h"

namespace korvex::engine {

DatabaseStorage::DatabaseStorage()
    : interned_(build<InternedTable, kInternedCount>(Kind::Interned)),
      inputs_(build<InputTable, kInputCount>(Kind::Input)),
      singletons_(build<SingletonTable, kSingletonCount>(Kind::Singleton)),
      tracked_(build<TrackedTable, kTrackedCount>(Kind::Tracked)),
      queries_(build<QueryTable, kQueryCount>(Kind::Query)) {}

size_t DatabaseStorage::reset_for_new_revision() {
  size_t freed = 0;
  for (auto& t : tracked_) freed += t.deferred_releases().drain();
  for (auto& q : queries_) freed += q.deferred_releases().drain();
  return freed;
}

}  // namespace korvex::engine
