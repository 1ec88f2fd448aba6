#pragma once
// Segmented vector of record pointers: segment k holds 2^k slots, so slots
// never move and a reference stays valid for the table's life. Segments are
// installed lock-free and zeroed, so a slot that was never written reads as
// null instead of garbage.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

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

// Slots by index like SegVec, held in pages of 512 slots: for a table whose
// ids only grow and whose slots are emptied for good (tracked structs that
// were dropped), a page whose every slot was handed out and has been
// emptied is given back, so the memory follows the live slots, not every
// slot ever handed out. The pages hang from chunks of 4,096 page pointers,
// installed on first use, which hang from a fixed table of the object's
// own: a lookup is three loads and a few shifts.
template <class T>
class PagedSlots {
 public:
  static constexpr uint32_t kPageBits = 9;
  static constexpr uint32_t kPageSlots = 1u << kPageBits;

  PagedSlots() {
    for (auto& c : chunks_) c.store(nullptr, std::memory_order_relaxed);
  }
  ~PagedSlots() {
    for (auto& c : chunks_) {
      Chunk* chunk = c.load(std::memory_order_relaxed);
      if (chunk == nullptr) continue;
      for (auto& p : chunk->pages) delete p.load(std::memory_order_relaxed);
      delete chunk;
    }
  }
  PagedSlots(const PagedSlots&) = delete;
  PagedSlots& operator=(const PagedSlots&) = delete;

  uint32_t next_slot() { return next_.fetch_add(1, std::memory_order_relaxed); }
  uint32_t slots_handed_out() const { return next_.load(std::memory_order_acquire); }

  // The pointer in slot `index`, or null when the slot is empty, its page
  // was given back or the index lies past the last slot.
  T* get(uint32_t index) const {
    if (index >= kSegVecCapacity) return nullptr;
    const uint32_t p = index >> kPageBits;
    const Chunk* chunk = chunks_[p >> kChunkBits].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    const Page* page = chunk->pages[p & (kChunkPages - 1)].load(std::memory_order_acquire);
    return page == nullptr ? nullptr : page->slots[index & (kPageSlots - 1)].load(std::memory_order_acquire);
  }

  // Publishes `value` in slot `index`, installing its page if needed;
  // returns the pointer it replaced. The same bounds as SegVec's.
  T* exchange(uint32_t index, T* value) {
    if (index >= kSegVecCapacity) (void)seg_locate(index);  // panics
    return page_for(index).slots[index & (kPageSlots - 1)].exchange(value, std::memory_order_acq_rel);
  }

  // Only while nobody else reads or writes: gives back the pages holding
  // `slots` (in any order) that lie wholly behind the slots handed out and
  // are empty. Returns how many pages went.
  size_t release_empty_pages(const std::vector<uint32_t>& slots) {
    const uint32_t handed_out = slots_handed_out();
    // Slots come in runs (a query's structs): each page is looked at once.
    std::vector<uint32_t> candidates;
    for (uint32_t slot : slots)
      if (candidates.empty() || candidates.back() != slot >> kPageBits) candidates.push_back(slot >> kPageBits);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    size_t released = 0;
    for (uint32_t p : candidates) {
      if ((uint64_t{p} + 1) << kPageBits > handed_out) continue;  // slots still to come
      Chunk* chunk = chunks_[p >> kChunkBits].load(std::memory_order_relaxed);
      if (chunk == nullptr) continue;
      Page* page = chunk->pages[p & (kChunkPages - 1)].load(std::memory_order_relaxed);
      if (page == nullptr || !page->empty()) continue;
      chunk->pages[p & (kChunkPages - 1)].store(nullptr, std::memory_order_release);
      delete page;
      ++released;
    }
    return released;
  }

  // Pages installed now; walks the page table.
  size_t installed_pages() const {
    size_t n = 0;
    for_each_page([&](const Page*) { ++n; });
    return n;
  }

  // Every non-null slot, in index order.
  template <class F>
  void for_each(F&& f) const {
    for_each_page([&](const Page* page) {
      for (const auto& slot : page->slots)
        if (T* p = slot.load(std::memory_order_acquire)) f(p);
    });
  }

 private:
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkPages = 1u << kChunkBits;
  // Enough chunks for every slot SegVec can hold.
  static constexpr uint32_t kChunks = 1u << (31 - kPageBits - kChunkBits);

  struct Page {
    Page() {
      for (auto& s : slots) s.store(nullptr, std::memory_order_relaxed);
    }
    bool empty() const {
      for (const auto& s : slots)
        if (s.load(std::memory_order_relaxed) != nullptr) return false;
      return true;
    }
    std::atomic<T*> slots[kPageSlots];
  };
  struct Chunk {
    Chunk() {
      for (auto& p : pages) p.store(nullptr, std::memory_order_relaxed);
    }
    std::atomic<Page*> pages[kChunkPages];
  };

  template <class F>
  void for_each_page(F&& f) const {
    for (const auto& c : chunks_) {
      const Chunk* chunk = c.load(std::memory_order_acquire);
      if (chunk == nullptr) continue;
      for (const auto& p : chunk->pages)
        if (const Page* page = p.load(std::memory_order_acquire)) f(page);
    }
  }

  Page& page_for(uint32_t index) {
    const uint32_t p = index >> kPageBits;
    std::atomic<Chunk*>& c = chunks_[p >> kChunkBits];
    Chunk* chunk = c.load(std::memory_order_acquire);
    if (chunk == nullptr) {
      auto fresh = std::make_unique<Chunk>();
      if (c.compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel))
        chunk = fresh.release();  // else another thread installed one first: `chunk` is it
    }
    std::atomic<Page*>& slot = chunk->pages[p & (kChunkPages - 1)];
    Page* page = slot.load(std::memory_order_acquire);
    if (page != nullptr) return *page;
    auto fresh = std::make_unique<Page>();
    if (slot.compare_exchange_strong(page, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *page;  // another thread installed it first
  }

  std::atomic<Chunk*> chunks_[kChunks];
  alignas(64) std::atomic<uint32_t> next_{0};
};

}  // namespace korvex::engine
