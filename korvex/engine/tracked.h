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

#include "korvex/engine/deferred.h"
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

// Every tracked record carries this, millions over a large tree: `removed`
// sits in the disambiguator's padding (48 bytes, not 56).
struct TrackedRecordBase : Deferred {
  DatabaseKeyIndex query_key;
  uint32_t disambiguator = 0;
  // Set once the creating query stopped creating it (TrackedTable::remove).
  std::atomic<bool> removed{false};
  // The execution that allocated this record: only that one may change it
  // in place, nobody else can have read it yet.
  Revision allocated_in = Revision::start();
  RuntimeId allocated_by;
};
static_assert(sizeof(TrackedRecordBase) <= 48, "a tracked record's bookkeeping grew: check its padding");

template <class T>
struct TrackedRecord final : TrackedRecordBase {
  explicit TrackedRecord(T&& f) : fields(std::move(f)) {}
  T fields;
};

class TrackedTable {
 public:
  explicit TrackedTable(IngredientIndex index) : ingredient_index_(index) {}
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
  DeferredQueue& deferred_releases() { return deferred_releases_; }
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
    auto& shard = key_map_.shard_for(creator_hash(query_key));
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
    auto record = std::make_unique<TrackedRecord<T>>(std::move(fields));
    record->query_key = query_key;
    record->disambiguator = disambiguator;
    record->allocated_in = rt.current_revision();
    record->allocated_by = rt.id();
    const uint32_t slot = records_.next_slot();
    records_.exchange(slot, record.get());  // panics past the last segment
    record.release();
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
    if (r->allocated_in == rt.current_revision() && r->allocated_by == rt.id()) return r->fields;
    auto copy = std::make_unique<TrackedRecord<T>>(T(r->fields));
    copy->query_key = r->query_key;
    copy->disambiguator = r->disambiguator;
    copy->allocated_in = rt.current_revision();
    copy->allocated_by = rt.id();
    TrackedRecordBase* old = records_.exchange(static_cast<uint32_t>(id.index()), copy.get());
    deferred_releases_.push(std::unique_ptr<Deferred>(old));
    return copy.release()->fields;
  }

  // The identity of a struct: creating query and disambiguator.
  const TrackedRecordBase& identity(Id id) const { return *checked(id); }

  // A struct its creating query no longer creates: no later execution meets
  // it again, and the next exclusive write access frees it (readers of the
  // current revision may still hold it). False when it was dropped before.
  bool remove(Id id);
  // The query that created a live struct (none once dropped or freed).
  std::optional<DatabaseKeyIndex> creator(Id id) const;
  // Under exclusive write access: frees the structs removed so far; their
  // ids are refused from then on. Returns how many.
  size_t release_removed();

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
  const TrackedRecordBase* checked(Id id) const;

  DeferredQueue deferred_releases_;
  std::mutex removed_lock_;
  std::vector<uint32_t> removed_;  // slots, freed at the next write access
  ShardedIdIndex key_map_;
  SegVec<TrackedRecordBase> records_;
  Revision reset_revision_ = Revision::start();
  IngredientIndex ingredient_index_;
  TypeBinding binding_;
};

}  // namespace korvex::engine
