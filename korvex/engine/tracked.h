#pragma once
// Tracked structs: records created by a running query, identified by that
// query and the creation's number within its execution, so a re-execution
// meets its earlier structs again. A struct met again with equal fields
// keeps its id; with different fields it gets a fresh id, so whatever hands
// the id out changes and its readers see the new contents. Records are never
// replaced in place.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "korvex/engine/record_slab.h"
#include "korvex/engine/runtime.h"
#include "korvex/engine/seg_vec.h"
#include "korvex/engine/shard.h"
#include "korvex/engine/table_common.h"
#include "korvex/engine/word_hash.h"

namespace korvex::engine {

template <class T>
struct TrackedTraits {
  static bool equal(const T& a, const T& b) { return a == b; }
};

// Every tracked record carries this, millions over a large tree: 16 bytes,
// with the records in the table's slabs instead of one allocation each.
struct TrackedRecordBase {
  DatabaseKeyIndex query_key;
  uint32_t disambiguator = 0;
  // Set once the creating query stopped creating it (TrackedTable::remove).
  std::atomic<bool> removed{false};
};
static_assert(sizeof(TrackedRecordBase) <= 16, "a tracked record's bookkeeping grew: check its padding");

template <class T>
struct TrackedRecord final : TrackedRecordBase {
  explicit TrackedRecord(T&& f) : fields(std::move(f)) {}
  T fields;
};

class TrackedTable {
 public:
  explicit TrackedTable(IngredientIndex index);
  ~TrackedTable();
  TrackedTable(const TrackedTable&) = delete;
  TrackedTable& operator=(const TrackedTable&) = delete;

  IngredientIndex ingredient_index() const { return ingredient_index_; }
  Revision reset_revision() const { return reset_revision_; }
  bool changed_after(Revision r) const { return r < reset_revision_; }
  uint32_t slots_handed_out() const { return records_.slots_handed_out(); }
  // Structs not yet freed (a dropped one counts until the next write
  // access); walks every slot.
  size_t live_records() const;
  // Bytes the slabs took from the allocator (freed blocks are reused, not
  // given back before the table goes).
  size_t reserved_bytes() const;
  // Pages of id slots held now (dropped structs' pages are given back).
  size_t slot_pages() const { return records_.installed_pages(); }
  DatabaseKeyIndex key(Id id) const { return DatabaseKeyIndex{ingredient_index_, id}; }

  // Must run inside a query; records the struct as an output of that query.
  template <class T>
  Id create_tracked(Runtime& rt, T fields) {
    binding_.check<T>(ingredient_index_);
    report_read(rt);
    // Every creation shares one counter per execution (data hash 0).
    const std::pair<DatabaseKeyIndex, uint32_t> identity = rt.disambiguate_entity(ingredient_index_, reset_revision_, 0);
    const DatabaseKeyIndex query_key = identity.first;
    const uint32_t disambiguator = identity.second;
    const uint64_t hash = identity_hash(query_key, disambiguator);
    const size_t shard_index = key_map_.shard_index(creator_hash(query_key));
    auto& shard = key_map_.shard(shard_index);
    std::lock_guard lock(shard.lock);
    const uint32_t found = shard.table.find(hash, [&](uint32_t id) {
      const TrackedRecordBase* r = records_.get(id - 1);
      return r->query_key == query_key && r->disambiguator == disambiguator;
    });
    if (found != 0 &&
        TrackedTraits<T>::equal(static_cast<const TrackedRecord<T>*>(records_.get(found - 1))->fields, fields)) {
      rt.local_state().add_output(key(Id(found)));
      return Id(found);
    }
    TrackedRecord<T>* record = allocate_record<T>(shard_index, query_key, disambiguator, std::move(fields));
    const uint32_t slot = records_.next_slot();
    try {
      records_.exchange(slot, record);  // panics past the last segment
    } catch (...) {
      free_record(shard_index, record);
      throw;
    }
    rt.local_state().note_created(ingredient_index_, slot);
    const Id id = id_from_u32_checked(slot);
    if (found != 0) {
      shard.table.repoint(hash, found, id.value);
    } else {
      shard.table.insert(hash, id.value);
    }
    rt.local_state().add_output(key(id));
    return id;
  }

  template <class T>
  const T& fields(Runtime& rt, Id id) const {
    binding_.check<T>(ingredient_index_);
    const auto* r = static_cast<const TrackedRecord<T>*>(checked(id));
    report_read(rt);
    return r->fields;
  }

  // The fields of a struct the running query created (in its current
  // execution), to be completed while that query runs; any other caller is
  // refused. A struct met again from an earlier execution may be read by
  // other threads, so it is copied first and the copy takes its slot; the
  // old record waits for the next write.
  template <class T>
  T& modify_tracked(Runtime& rt, Id id) {
    binding_.check<T>(ingredient_index_);
    auto* r = static_cast<TrackedRecord<T>*>(const_cast<TrackedRecordBase*>(checked(id)));
    if (!rt.local_state().is_output(key(id))) refuse_modify(ingredient_index_, id);
    if (rt.local_state().allocated_here(key(id))) return r->fields;
    const size_t shard_index = key_map_.shard_index(creator_hash(r->query_key));
    // Copied before the shard's lock: a unit's fields are large, and every
    // creation by a query of that shard would wait for the copy.
    T fields(r->fields);
    TrackedRecord<T>* copy;
    {
      std::lock_guard lock(key_map_.shard(shard_index).lock);
      copy = allocate_record<T>(shard_index, r->query_key, r->disambiguator, std::move(fields));
    }
    TrackedRecordBase* old = records_.exchange(static_cast<uint32_t>(id.index()), copy);
    {
      std::lock_guard lock(pending_lock_);
      displaced_.push_back(old);
    }
    rt.local_state().note_copied(key(id));
    return copy->fields;
  }

  // The identity of a struct: creating query and disambiguator.
  const TrackedRecordBase& identity(Id id) const { return *checked(id); }

  // A struct its creating query no longer creates: no later execution meets
  // it again, and the next exclusive write access frees it (readers of the
  // current revision may still hold it). False when it was dropped before.
  bool remove(Id id);
  // The query that created a live struct (none once dropped or freed).
  std::optional<DatabaseKeyIndex> creator(Id id) const;
  // Under exclusive write access: frees the structs removed so far (their
  // ids are refused from then on) and the records displaced by copies, and
  // gives back the slot pages left empty. Returns how many records went;
  // `freed`, when given, receives the ids of the structs freed.
  size_t release_removed(std::vector<Id>* freed = nullptr);

 private:
  // One creating query's structs share a shard: a thread running a large
  // query keeps that shard's lock and slots in its own cache, instead of
  // taking every shard's lines from the other threads in turn.
  static uint64_t creator_hash(DatabaseKeyIndex query_key) {
    WordHasher h;
    h.word(query_key.ingredient_index.value);
    h.word(query_key.key_index.value);
    return h.finish();
  }
  static uint64_t identity_hash(DatabaseKeyIndex query_key, uint32_t disambiguator) {
    WordHasher h;
    h.word(query_key.ingredient_index.value);
    h.word(query_key.key_index.value);
    h.word(disambiguator);
    return h.finish();
  }
  void report_read(Runtime& rt) const {
    rt.report_tracked_read(DependencyIndex::for_table(ingredient_index_), Durability::High, reset_revision_);
  }
  // Inline: every field read passes here.
  const TrackedRecordBase* checked(Id id) const { return checked_slot(records_, ingredient_index_, id); }

  // A record in shard `shard_index`'s slab, whose lock the caller holds.
  template <class T>
  TrackedRecord<T>* allocate_record(size_t shard_index, DatabaseKeyIndex query_key, uint32_t disambiguator,
                                    T&& fields) {
    static_assert(alignof(TrackedRecord<T>) <= 16, "a tracked record must fit the slab's alignment");
    if (destroy_.load(std::memory_order_relaxed) == nullptr) destroy_.store(&destroy_record<T>);
    RecordSlab& slab = slabs_[shard_index];
    void* block = slab.allocate(sizeof(TrackedRecord<T>), alignof(TrackedRecord<T>), &spare_);
    TrackedRecord<T>* record;
    try {
      record = new (block) TrackedRecord<T>(std::move(fields));
    } catch (...) {
      slab.release(block);
      throw;
    }
    record->query_key = query_key;
    record->disambiguator = disambiguator;
    return record;
  }
  template <class T>
  static void destroy_record(TrackedRecordBase* r) {
    static_cast<TrackedRecord<T>*>(r)->~TrackedRecord<T>();
  }
  // Destroys `r` and gives its block back to shard `shard_index`'s slab,
  // whose lock the caller holds.
  void free_record(size_t shard_index, TrackedRecordBase* r);
  // The same under exclusive write access, taking the lock of r's shard.
  void free_record(TrackedRecordBase* r);

  std::mutex pending_lock_;
  std::vector<uint32_t> removed_;  // slots, freed at the next write access
  std::vector<TrackedRecordBase*> displaced_;  // replaced by copies, likewise
  ShardedIdIndex key_map_;
  // Slab i belongs to key_map_'s shard i and is guarded by its lock: one
  // creating query's records share both.
  std::unique_ptr<RecordSlab[]> slabs_;
  // What release_removed freed, for any slab (the next execution of a query
  // whose key changed creates its records in another slab).
  SharedFreeBlocks spare_;
  // Set by the first creation (the binding fixes the type).
  std::atomic<void (*)(TrackedRecordBase*)> destroy_{nullptr};
  // Ids only grow: the pages of slots whose structs are all gone are given
  // back, so a long session's churn of structs leaves no memory behind.
  PagedSlots<TrackedRecordBase> records_;
  Revision reset_revision_ = Revision::start();
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
};

}  // namespace korvex::engine
