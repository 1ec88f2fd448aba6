/*
 * Keeps a query's memos in pages of atomic slots and binds the table to one set of operations.
 * Insert and remove swap a single slot and return the old memo as a unique_ptr, so the caller
 * decides when it is freed and must hold it back while readers may still have its pointer.
 */
#include "korvex/engine/query_table.h"

#include <algorithm>

#include "support/error/panic.h"

namespace korvex::engine {

MemoMap::~MemoMap() {
  pages_.for_each_installed([](Page* page) {
    for (auto& slot : page->slots) delete slot.load(std::memory_order_relaxed);
    delete page;
  });
}

MemoMap::Page& MemoMap::page_for(Id key) {
  // Key 130 lies in page 2 (130 >> 6), at slot 2 (130 & 63).
  const uint32_t index = key.value >> kPageBits;
  if (Page* page = pages_.get(index)) return *page;
  auto fresh = std::make_unique<Page>();
  Page* have = nullptr;
  // Ownership leaves fresh only once the map holds the page; a thread that loses the race frees
  // its own page on return and uses the winner's.
  if (pages_.compare_exchange(index, have, fresh.get())) return *fresh.release();
  return *have;  // another thread installed it first
}

std::unique_ptr<MemoBase> MemoMap::insert(Id key, std::unique_ptr<MemoBase> memo) {
  std::atomic<MemoBase*>& slot = page_for(key).slots[key.value & kPageMask];
  // The release half publishes the memo's contents to the acquire load in get; the acquire half
  // lets this thread read the memo it displaced.
  return std::unique_ptr<MemoBase>(slot.exchange(memo.release(), std::memory_order_acq_rel));
}

std::unique_ptr<MemoBase> MemoMap::remove(Id key) {
  Page* page = pages_.get(key.value >> kPageBits);
  // Without a page there is no memo, so a removal never installs one.
  if (page == nullptr) return nullptr;
  return std::unique_ptr<MemoBase>(page->slots[key.value & kPageMask].exchange(nullptr, std::memory_order_acq_rel));
}

size_t MemoMap::release_empty_pages(const std::vector<Id>& keys) {
  size_t released = 0;
  std::vector<uint32_t> candidates;
  // Runs of keys from one page are folded early to keep the list short: keys 1, 2, 70, 3 give
  // pages 0, 1, 0, and the sort and unique leave 0, 1.
  for (Id key : keys)
    if (candidates.empty() || candidates.back() != key.value >> kPageBits) candidates.push_back(key.value >> kPageBits);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (uint32_t index : candidates) {
    Page* page = pages_.get(index);
    if (page == nullptr) continue;
    bool empty = true;
    for (const auto& slot : page->slots) empty = empty && slot.load(std::memory_order_relaxed) == nullptr;
    if (!empty) continue;
    Page* expected = page;
    if (pages_.compare_exchange(index, expected, nullptr)) {
      delete page;
      ++released;
    }
  }
  return released;
}

size_t MemoMap::installed_pages() const {
  size_t n = 0;
  pages_.for_each_installed([&](const Page*) { ++n; });
  return n;
}

size_t MemoMap::size() const {
  size_t n = 0;
  pages_.for_each_installed([&](const Page* page) {
    for (const auto& slot : page->slots) n += slot.load(std::memory_order_acquire) != nullptr;
  });
  return n;
}

void QueryTable::install_ops(const QueryOps& ops) {
  // Read before trying to install: a compare-exchange takes the cache line
  // for writing even when it fails, and every computing fetch comes here,
  // so the table's fields would move between the threads' caches.
  const QueryOps* have = ops_.load(std::memory_order_acquire);
  if (have == &ops) return;
  if (have == nullptr && ops_.compare_exchange_strong(have, &ops, std::memory_order_acq_rel)) return;
  // A failed exchange puts the winner's pointer in have, so losing the race to the same operations
  // is no error.
  if (have == &ops) return;
  support::panic(fmt::format("{} already has other storage operations", IngredientKind::decode(ingredient_index_)));
}

}  // namespace korvex::engine
