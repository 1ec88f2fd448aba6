#pragma once
// Interned values: equal values get the same id on any thread. Interning
// locks one shard; lookup takes no lock. A value that names records
// (InternTraits::references) lives as long as they do: once one of them is
// gone for good, nothing can intern the value again, and it is dropped with
// it at an exclusive write access; every other value lives as long as the
// storage.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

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
  // Optional: `template <class F> static void references(const T&, F&& f)`
  // calls f(DependencyIndex) for every tracked struct or interned value the
  // value names.
};

template <class T>
concept InternNamesRecords = requires(const T& v) {
  InternTraits<T>::references(v, [](DependencyIndex) {});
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
  // Pages of value slots held now: they follow the live values.
  size_t slot_pages() const { return values_.installed_pages(); }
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
    const Id id = id_from_u32_checked(slot);
    if constexpr (InternNamesRecords<T>) bind_dropping<T>();
    values_.exchange(slot, block.get());  // panics past the last segment
    // The slot owns the value from here: a failure below leaves it stored,
    // never a slot naming freed memory.
    const InternedValue<T>* stored = block.release();
    if constexpr (InternNamesRecords<T>) {
      std::lock_guard named(named_lock_);
      InternTraits<T>::references(stored->value, [&](DependencyIndex d) { named_by_[pack_target(d)].insert(id.value); });
    }
    shard.table.insert(hash, id.value);
    return id;
  }

  // Only under exclusive write access: drops the values that name any of
  // `gone` (records or values that no longer exist) and appends their ids
  // to `dropped`, ascending per call. A dropped id is refused from then on;
  // a page of slots all dropped is given back.
  void drop_naming(const std::vector<DependencyIndex>& gone, std::vector<Id>& dropped);
  // Values dropped so far (by drop_naming).
  size_t dropped_values() const { return dropped_count_; }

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

  // What dropping a value needs of its type, set by the first value.
  template <class T>
  void bind_dropping() {
    if (hash_of_.load(std::memory_order_relaxed) != nullptr) return;
    names_of_.store(+[](const InternedBlock* b, void (*f)(void*, DependencyIndex), void* ctx) {
      InternTraits<T>::references(static_cast<const InternedValue<T>*>(b)->value,
                                  [&](DependencyIndex d) { f(ctx, d); });
    });
    hash_of_.store(+[](const InternedBlock* b) {
      WordHasher h;
      InternTraits<T>::hash(static_cast<const InternedValue<T>*>(b)->value, h);
      return h.finish();
    });
  }

  DeferredQueue deferred_releases_;  // interned values are never displaced
  ShardedIdIndex key_map_;
  // Ids only grow, as a memo's value compares them: an id reused for
  // another value would make an old result look unchanged. The slots of
  // dropped values are given back a page at a time instead.
  PagedSlots<InternedBlock> values_;
  Revision reset_revision_ = Revision::start();
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
  // Values that name records: what each named record or value is named by.
  std::atomic<uint64_t (*)(const InternedBlock*)> hash_of_{nullptr};
  std::atomic<void (*)(const InternedBlock*, void (*)(void*, DependencyIndex), void*)> names_of_{nullptr};
  std::mutex named_lock_;
  absl::flat_hash_map<uint64_t, absl::flat_hash_set<uint32_t>> named_by_;
  size_t dropped_count_ = 0;
};

}  // namespace korvex::engine
