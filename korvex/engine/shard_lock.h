#pragma once
// The lock word of one shard. Critical sections are a probe and at most one
// insertion, so a blocked thread first spins briefly, then sleeps on the
// word until the holder wakes it. States: 0 free, 1 held, 2 held with
// sleepers.

#include <atomic>
#include <cstdint>

namespace korvex::engine {

class ShardLock {
 public:
  void lock() {
    uint32_t expected = 0;
    if (word_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    for (int spin = 0; spin < kSpins; ++spin) {
      relax();
      expected = 0;
      if (word_.load(std::memory_order_relaxed) == 0 &&
          word_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    }
    // Announce a sleeper; whoever sees 2 on release wakes one.
    while (word_.exchange(2, std::memory_order_acquire) != 0) word_.wait(2, std::memory_order_relaxed);
  }

  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == 2) word_.notify_one();
  }

 private:
  static constexpr int kSpins = 64;
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::atomic<uint32_t> word_{0};
};

}  // namespace korvex::engine
