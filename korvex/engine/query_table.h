#pragma once
// The table of one derived query: its memos by key, sharded, and the memos
// displaced during the current revision. A reader gets a plain pointer that
// stays valid while its snapshot lives: a displaced memo is only freed by
// the next exclusive write access.

#include <memory>

#include "korvex/engine/deferred.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/table_common.h"

namespace korvex::engine {

class MemoMap {
 public:
  MemoMap();
  ~MemoMap();
  MemoMap(const MemoMap&) = delete;
  MemoMap& operator=(const MemoMap&) = delete;

  const MemoBase* get(Id key) const;
  // Installs `memo` for `key` and hands back the memo it displaced (or null).
  std::unique_ptr<MemoBase> insert(Id key, std::unique_ptr<MemoBase> memo);

 private:
  struct Shard;
  Shard& shard_for(Id key) const;

  std::unique_ptr<Shard[]> shards_;
  size_t mask_;
};

class QueryTable {
 public:
  explicit QueryTable(IngredientIndex index) : ingredient_index_(index) {}
  QueryTable(const QueryTable&) = delete;
  QueryTable& operator=(const QueryTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  DeferredQueue& deferred_releases() { return deferred_releases_; }
  MemoMap& memo_map() { return memo_map_; }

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
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
};

}  // namespace korvex::engine
