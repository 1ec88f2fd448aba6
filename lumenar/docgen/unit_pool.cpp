#include "lumenar/docgen/unit_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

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
  // The other threads start on the first indexes; this one takes what is
  // left in finish().
  InOrder run(*this, count, cancel, body);
  return run.finish();
}

UnitPool::InOrder::InOrder(UnitPool& pool, size_t count, const std::atomic<bool>* cancel, Body body)
    : pool_(pool), count_(count), cancel_(cancel), body_(std::move(body)), done_(count, 0) {
  const size_t extra = std::min(pool_.others_.size(), count);
  threads_.reserve(extra);
  try {
    for (size_t t = 0; t < extra; ++t) threads_.emplace_back([this, t] { work(pool_.others_[t]); });
  } catch (...) {
    // No thread could start: the ones that did and the caller do the work.
  }
}

UnitPool::InOrder::~InOrder() {
  stopped_ = true;
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void UnitPool::InOrder::done(size_t i) {
  std::lock_guard lock(mutex_);
  done_[i] = 1;
  progress_.notify_all();
}

void UnitPool::InOrder::stop(bool cancelled, std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  cancelled_ = cancelled_ || cancelled;
  if (failure && !failure_) failure_ = std::move(failure);
  progress_.notify_all();
}

void UnitPool::InOrder::work(korvex::analysis::Analysis& own) {
  try {
    auto ran = own.run([&](korvex::db::RootDatabase& rdb) {
      while (!stopped_.load(std::memory_order_relaxed)) {
        const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) break;
        if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
          stop(true, nullptr);
          break;
        }
        body_(rdb, i);
        done(i);
      }
      return true;
    });
    if (ran.is_cancelled()) stop(true, nullptr);
  } catch (...) {
    stop(false, std::current_exception());
  }
}

bool UnitPool::InOrder::run_here(size_t i) {
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
    stop(true, nullptr);
    return false;
  }
  try {
    auto ran = pool_.snapshot_.run([&](korvex::db::RootDatabase& rdb) {
      body_(rdb, i);
      return true;
    });
    if (ran.is_cancelled()) {
      stop(true, nullptr);
      return false;
    }
  } catch (...) {
    stop(false, std::current_exception());
    return false;
  }
  done(i);
  return true;
}

bool UnitPool::InOrder::await(size_t i) {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (done_[i]) return true;
      if (stopped_) return false;
    }
    // Rather than wait, build one nobody took yet; once none is left, wait
    // for the one wanted.
    const size_t j = next_.fetch_add(1, std::memory_order_relaxed);
    if (j < count_) {
      if (!run_here(j)) return false;
      continue;
    }
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return done_[i] || stopped_; });
  }
}

bool UnitPool::InOrder::finish() {
  // What nobody took yet is taken here, so the threads can end.
  while (!stopped_.load(std::memory_order_relaxed)) {
    const size_t j = next_.fetch_add(1, std::memory_order_relaxed);
    if (j >= count_ || !run_here(j)) break;
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return !cancelled_;
}

}  // namespace lumenar::docgen::toc_detail
