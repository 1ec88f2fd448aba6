#pragma once
// Records and memos displaced while snapshots may still read them wait here
// until the next exclusive write access frees them in one batch. Pushing is
// lock-free from any thread; draining needs exclusive access.

#include <atomic>
#include <cstddef>
#include <memory>

namespace korvex::engine {

struct Deferred {
  Deferred* next_deferred = nullptr;
  virtual ~Deferred() = default;
};

class alignas(64) DeferredQueue {
 public:
  DeferredQueue() = default;
  ~DeferredQueue() { drain(); }
  DeferredQueue(const DeferredQueue&) = delete;
  DeferredQueue& operator=(const DeferredQueue&) = delete;

  void push(std::unique_ptr<Deferred> node) {
    Deferred* n = node.release();
    n->next_deferred = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(n->next_deferred, n, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
  }

  // Frees everything queued so far; returns how many were freed. Only under
  // exclusive access: no reader may still hold a queued element.
  size_t drain() {
    Deferred* n = head_.exchange(nullptr, std::memory_order_acquire);
    size_t freed = 0;
    while (n != nullptr) {
      Deferred* next = n->next_deferred;
      delete n;
      n = next;
      ++freed;
    }
    return freed;
  }

  bool empty() const { return head_.load(std::memory_order_acquire) == nullptr; }

 private:
  std::atomic<Deferred*> head_{nullptr};
};

}  // namespace korvex::engine
