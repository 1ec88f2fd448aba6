#pragma once
// Interned values: equal values get the same id on any thread, for the life
// of the storage. Interning locks one shard; lookup takes no lock.

#include <memory>
#include <mutex>
#include <utility>

#include "korvex/engine/deferred.h"
#include "korvex/engine/runtime.h"
#include "korvex/engine/seg_vec.h"
#include "korvex/engine/shard.h"
#include "korvex/engine/table_common.h"
#include "korvex/engine/word_hash.h"

namespace korvex::engine {

// How a value type hashes and compares. The default asks the type for
// `void hash_into(WordHasher&) const` and `operator==`; specialise it for
// types that cannot carry members.
template <class T>
struct InternTraits {
  static void hash(const T& v, WordHasher& h) { v.hash_into(h); }
  static bool equal(const T& a, const T& b) { return a == b; }
};

struct InternedBlock {
  virtual ~InternedBlock() = default;
};

template <class T>
struct InternedValue final : InternedBlock {
  explicit InternedValue(T&& v) : value(std::move(v)) {}
  T value;
};

class InternedTable {
 public:
  explicit InternedTable(IngredientIndex index) : ingredient_index_(index) {}
  ~InternedTable();
  InternedTable(const InternedTable&) = delete;
  InternedTable& operator=(const InternedTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  Revision reset_revision() const { return reset_revision_; }
  // Interned values never change.
  bool changed_after(Revision r) const { return r < reset_revision_; }
  uint32_t slots_handed_out() const { return values_.slots_handed_out(); }
  DeferredQueue& deferred_releases() { return deferred_releases_; }

  template <class T>
  Id intern(Runtime& rt, T value) {
    binding_.check<T>(ingredient_index_);
    report_read(rt);
    WordHasher h;
    InternTraits<T>::hash(value, h);
    const uint64_t hash = h.finish();
    auto& shard = key_map_.shard_for(hash);
    std::lock_guard lock(shard.lock);
    uint32_t found = shard.table.find(hash, [&](uint32_t id) {
      return InternTraits<T>::equal(static_cast<const InternedValue<T>*>(values_.get(id - 1))->value, value);
    });
    if (found != 0) return Id(found);
    auto block = std::make_unique<InternedValue<T>>(std::move(value));
    const uint32_t slot = values_.next_slot();
    values_.exchange(slot, block.get());  // panics past the last segment
    block.release();
    const Id id = id_from_u32_checked(slot);
    shard.table.insert(hash, id.value);
    return id;
  }

  template <class T>
  const T& lookup(Runtime& rt, Id id) const {
    binding_.check<T>(ingredient_index_);
    report_read(rt);
    return static_cast<const InternedValue<T>*>(checked(id))->value;
  }

 private:
  void report_read(Runtime& rt) const {
    rt.report_tracked_read(DependencyIndex::for_table(ingredient_index_), Durability::High, reset_revision_);
  }
  const InternedBlock* checked(Id id) const;

  DeferredQueue deferred_releases_;  // interned values are never displaced
  ShardedIdIndex key_map_;
  SegVec<InternedBlock> values_;
  Revision reset_revision_ = Revision::start();
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
};

}  // namespace korvex::engine
