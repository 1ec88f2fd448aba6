#pragma once
// Segmented vector of record pointers: segment k holds 2^k slots, so slots
// never move and a reference stays valid for the table's life. Segments are
// installed lock-free and zeroed, so a slot that was never written reads as
// null instead of garbage.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/error/panic.h"

namespace korvex::engine {

struct SegLocation {
  uint32_t segment;
  uint32_t position;
};

inline constexpr uint32_t kSegVecSegments = 31;
// Slots 0 .. 2^31 - 2 exist; 2^31 - 1 would need a 32nd segment.
inline constexpr uint32_t kSegVecCapacity = 0x7FFFFFFFu;

// Panics with the bounds error for segment `k`.
[[noreturn]] void seg_out_of_bounds(uint32_t k);

// Where slot `index` lives; panics for an index past the last segment.
inline SegLocation seg_locate(uint32_t index) {
  const uint64_t s = uint64_t{index} + 1;  // first segment has one slot
  const auto k = static_cast<uint32_t>(std::bit_width(s) - 1);
  if (k >= kSegVecSegments) seg_out_of_bounds(k);
  return SegLocation{k, static_cast<uint32_t>(s - (uint64_t{1} << k))};
}

template <class T>
class SegVec {
 public:
  SegVec() {
    for (auto& s : segments_) s.store(nullptr, std::memory_order_relaxed);
  }
  ~SegVec() {
    for (auto& s : segments_) std::free(s.load(std::memory_order_relaxed));
  }
  SegVec(const SegVec&) = delete;
  SegVec& operator=(const SegVec&) = delete;

  // Hands out the next slot index (the counter moves on even when the index
  // later turns out to be past the end).
  uint32_t next_slot() { return next_.fetch_add(1, std::memory_order_relaxed); }
  // Slots handed out so far (an upper bound on the written ones).
  uint32_t slots_handed_out() const { return next_.load(std::memory_order_acquire); }

  // The pointer in slot `index`, or null when the slot was never written.
  T* get(uint32_t index) const {
    SegLocation at = seg_locate(index);
    T** seg = segments_[at.segment].load(std::memory_order_acquire);
    if (seg == nullptr) return nullptr;
    return std::atomic_ref<T*>(seg[at.position]).load(std::memory_order_acquire);
  }

  // Publishes `value` in slot `index`, installing its segment if needed;
  // returns the pointer it replaced.
  T* exchange(uint32_t index, T* value) {
    SegLocation at = seg_locate(index);
    T** seg = segment(at.segment);
    return std::atomic_ref<T*>(seg[at.position]).exchange(value, std::memory_order_acq_rel);
  }

  // Publishes `value` in slot `index` only while the slot holds `expected`;
  // otherwise `expected` becomes what the slot holds.
  bool compare_exchange(uint32_t index, T*& expected, T* value) {
    SegLocation at = seg_locate(index);
    T** seg = segment(at.segment);
    return std::atomic_ref<T*>(seg[at.position])
        .compare_exchange_strong(expected, value, std::memory_order_acq_rel, std::memory_order_acquire);
  }

  bool has_segment(uint32_t k) const { return segments_[k].load(std::memory_order_acquire) != nullptr; }

  // Every non-null slot of the installed segments, for owners that place
  // slots by index instead of taking them from next_slot.
  template <class F>
  void for_each_installed(F&& f) const {
    for (uint32_t k = 0; k < kSegVecSegments; ++k) {
      T** seg = segments_[k].load(std::memory_order_acquire);
      if (seg == nullptr) continue;
      const size_t n = size_t{1} << k;
      for (size_t i = 0; i < n; ++i)
        if (T* p = std::atomic_ref<T*>(seg[i]).load(std::memory_order_acquire)) f(p);
    }
  }

  // Every non-null slot, in index order; for the owner's destructor.
  template <class F>
  void for_each(F&& f) const {
    uint32_t n = slots_handed_out();
    if (n > kSegVecCapacity) n = kSegVecCapacity;
    for (uint32_t i = 0; i < n; ++i)
      if (T* p = get(i)) f(p);
  }

 private:
  T** segment(uint32_t k) {
    T** seg = segments_[k].load(std::memory_order_acquire);
    if (seg != nullptr) return seg;
    size_t n = size_t{1} << k;
    auto* fresh = static_cast<T**>(std::calloc(n, sizeof(T*)));
    if (fresh == nullptr) throw std::bad_alloc();
    if (segments_[k].compare_exchange_strong(seg, fresh, std::memory_order_acq_rel)) return fresh;
    std::free(fresh);  // another thread installed it first
    return seg;
  }

  std::atomic<T**> segments_[kSegVecSegments];
  // A cache line of its own (the alignment pads the owner's next fields
  // off it too): every creation writes it, while every lookup reads the
  // segments and the owner's fields.
  alignas(64) std::atomic<uint32_t> next_{0};
};

}  // namespace korvex::engine
