#pragma once
// The threads the documentation check and the tables of contents spread a
// run's units over: each thread reads the database through a snapshot of
// its own, taken once for the pool, and takes the next unit index until
// none is left. Internal to lumenar/docgen.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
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

  // body(db, index) for every index below `count`, each once, on the pool's
  // other threads while the calling thread goes on: it waits for the
  // indexes it needs with await(), running ones nobody took yet meanwhile.
  class InOrder {
   public:
    using Body = std::function<void(korvex::db::RootDatabase&, size_t)>;
    InOrder(UnitPool& pool, size_t count, const std::atomic<bool>* cancel, Body body);
    // Stops what has not started and joins every thread.
    ~InOrder();
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    // True once body(i) has run; false when the run stopped first (it was
    // cancelled, or a body threw).
    bool await(size_t i);
    // Joins every thread; false when cancelled. Throws what a body threw.
    bool finish();

   private:
    void work(korvex::analysis::Analysis& own);
    bool run_here(size_t i);
    void done(size_t i);
    void stop(bool cancelled, std::exception_ptr failure);

    UnitPool& pool_;
    const size_t count_;
    const std::atomic<bool>* cancel_;
    const Body body_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable progress_;
    std::vector<char> done_;       // under mutex_
    bool cancelled_ = false;       // under mutex_
    std::exception_ptr failure_;   // under mutex_
    std::vector<std::thread> threads_;
  };

 private:
  korvex::analysis::Analysis& snapshot_;
  std::vector<korvex::analysis::Analysis> others_;
};

}  // namespace lumenar::docgen::toc_detail
