#pragma once
// The table of one derived query: its memos by key, sharded, and the memos
// displaced during the current revision. A reader gets a plain pointer that
// stays valid while its snapshot lives: a displaced memo is only freed by
// the next exclusive write access.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "korvex/engine/deferred.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/seg_vec.h"
#include "korvex/engine/sync_map.h"
#include "korvex/engine/table_common.h"

namespace korvex::engine {

// Memos by key. Keys are dense record ids, so the map is an array indexed by
// id, in pages of 64 slots installed on first use: a lookup is two loads and
// takes no lock, which keeps reads cheap when many threads read one table at
// once. A store or removal exchanges one slot atomically; a page, once
// installed, lives until the map goes or, emptied because the records that
// keyed it are gone, until an exclusive write access gives it back.
class MemoMap {
 public:
  MemoMap() = default;
  ~MemoMap();
  MemoMap(const MemoMap&) = delete;
  MemoMap& operator=(const MemoMap&) = delete;

  const MemoBase* get(Id key) const {
    const Page* page = pages_.get(key.value >> kPageBits);
    return page == nullptr ? nullptr : page->slots[key.value & kPageMask].load(std::memory_order_acquire);
  }
  // Installs `memo` for `key` and hands back the memo it displaced (or null).
  std::unique_ptr<MemoBase> insert(Id key, std::unique_ptr<MemoBase> memo);
  // Takes the key's memo out and hands it back (null when there is none).
  std::unique_ptr<MemoBase> remove(Id key);
  // Only while nobody else reads or writes (exclusive write access): gives
  // back the pages holding `keys` (in any order) that hold no memo any more.
  // Keys are the ids of records that are gone for good; a page installed
  // again later starts empty. Returns how many pages went.
  size_t release_empty_pages(const std::vector<Id>& keys);
  // How many keys have a memo; walks every page.
  size_t size() const;
  // Pages installed now.
  size_t installed_pages() const;

 private:
  static constexpr uint32_t kPageBits = 6;
  static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
  struct Page {
    Page() {
      for (auto& s : slots) s.store(nullptr, std::memory_order_relaxed);
    }
    std::atomic<MemoBase*> slots[1u << kPageBits];
  };
  Page& page_for(Id key);

  SegVec<Page> pages_;
};

class QueryTable;

// The members of a query's storage that the engine reaches by ingredient
// index alone. Keys arrive as checked by dependency_key (query_info.h).
struct QueryOps {
  // Whether the key's value may have changed after `revision`; may verify
  // the memo and execute the query.
  bool (*maybe_changed_after)(EngineDatabase& db, QueryTable& table, Id key, Revision revision);
  // The key's value, assigned by `executor`, is valid again with it.
  void (*validate_specified_value)(EngineDatabase& db, QueryTable& table, DatabaseKeyIndex executor, Id key);
  // Brings the key's memo up to date as a fetch would (null: not offered).
  void (*refresh)(EngineDatabase& db, QueryTable& table, Id key) = nullptr;
  // The tracked records that key the query, if its keys are such records:
  // when one of them is dropped, so is the query's memo for it.
  std::optional<Tracked> key_record = std::nullopt;
  // Likewise the interned values that key it, if they can be dropped.
  std::optional<Interned> key_interned = std::nullopt;
};

class QueryTable {
 public:
  explicit QueryTable(IngredientIndex index) : ingredient_index_(index) {}
  QueryTable(const QueryTable&) = delete;
  QueryTable& operator=(const QueryTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  DeferredQueue& deferred_releases() { return deferred_releases_; }
  MemoMap& memo_map() { return memo_map_; }
  const MemoMap& memo_map() const { return memo_map_; }
  SyncMap& sync_map() { return sync_map_; }

  // The query's storage installs its members once, before its first memo;
  // installing other members later is a broken invariant.
  void install_ops(const QueryOps& ops);
  // Null until installed.
  const QueryOps* ops() const { return ops_.load(std::memory_order_acquire); }

  template <class V>
  const Memo<V>* get_memo(Id key) const {
    binding_.check<V>(ingredient_index_);
    return static_cast<const Memo<V>*>(memo_map_.get(key));
  }

  // While snapshots may read: the displaced memo waits for the next write.
  template <class V>
  void store_memo(Id key, std::unique_ptr<Memo<V>> memo) {
    binding_.check<V>(ingredient_index_);
    if (auto old = memo_map_.insert(key, std::move(memo))) deferred_releases_.push(std::move(old));
  }

  // While snapshots may read: the key's memo leaves the table and waits for
  // the next write; its edges are handed back (empty when there was none).
  std::vector<Edge> remove_memo(Id key) {
    std::unique_ptr<MemoBase> old = memo_map_.remove(key);
    if (!old) return {};
    std::vector<Edge> edges = origin_edges(old->revisions.origin);
    deferred_releases_.push(std::move(old));
    return edges;
  }

  // Under exclusive write access: the displaced memo is handed back to be
  // freed at once.
  template <class V>
  std::unique_ptr<MemoBase> replace_memo_exclusive(Id key, std::unique_ptr<Memo<V>> memo) {
    binding_.check<V>(ingredient_index_);
    return memo_map_.insert(key, std::move(memo));
  }

 private:
  DeferredQueue deferred_releases_;
  MemoMap memo_map_;
  SyncMap sync_map_;
  std::atomic<const QueryOps*> ops_{nullptr};
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
};

}  // namespace korvex::engine
