#pragma once
// The threads the documentation check and the tables of contents spread a
// run's units over: each thread reads the database through a snapshot of
// its own, taken once for the pool, and takes the next unit index until
// none is left. Internal to lumenar/docgen.

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "korvex/analysis/analysis_host.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::docgen::toc_detail {

class UnitPool {
 public:
  // max(jobs, 1) threads: the calling thread over `snapshot`, the others
  // over snapshots of the workspace's host taken here.
  UnitPool(korvex::analysis::Analysis& snapshot, const workspace::Workspace& ws, unsigned jobs);

  // body(db, index) for every index below `count`, each index once, on up
  // to the pool's threads; every thread is joined before it returns. False
  // when `cancel` was set or a snapshot's queries were cancelled (some
  // indexes then never ran). An exception out of a body stops the others
  // and is thrown again here.
  bool for_each(size_t count, const std::atomic<bool>* cancel,
                const std::function<void(korvex::db::RootDatabase&, size_t)>& body);
  // The calling thread and the others.
  size_t threads() const { return others_.size() + 1; }

 private:
  korvex::analysis::Analysis& snapshot_;
  std::vector<korvex::analysis::Analysis> others_;
};

}  // namespace lumenar::docgen::toc_detail
