#include "lumenar/docgen/unit_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "lumenar/workspace/workspace.h"

namespace lumenar::docgen::toc_detail {

UnitPool::UnitPool(korvex::analysis::Analysis& snapshot, const workspace::Workspace& ws, unsigned jobs)
    : snapshot_(snapshot) {
  // The host is only read through snapshots; taking one does not change
  // the workspace.
  auto& host = const_cast<workspace::Workspace&>(ws).host;
  for (unsigned t = 1; t < jobs; ++t) others_.push_back(host.snapshot());
}

bool UnitPool::for_each(size_t count, const std::atomic<bool>* cancel,
                        const std::function<void(korvex::db::RootDatabase&, size_t)>& body) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&](korvex::analysis::Analysis& own) {
    try {
      auto done = own.run([&](korvex::db::RootDatabase& rdb) {
        while (!stopped.load(std::memory_order_relaxed)) {
          const size_t i = next.fetch_add(1, std::memory_order_relaxed);
          if (i >= count) break;
          if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            stopped = true;
            break;
          }
          body(rdb, i);
        }
        return true;
      });
      if (done.is_cancelled()) stopped = true;
    } catch (...) {
      stopped = true;
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  // A thread for a single index would only cost its start.
  const size_t extra = std::min(others_.size(), count > 0 ? count - 1 : 0);
  std::vector<std::thread> threads;
  threads.reserve(extra);
  try {
    for (size_t t = 0; t < extra; ++t) threads.emplace_back(work, std::ref(others_[t]));
  } catch (...) {
    // No thread could start: the ones that did and this one do the work.
  }
  work(snapshot_);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return !stopped.load();
}

}  // namespace lumenar::docgen::toc_detail
