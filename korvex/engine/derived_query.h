#pragma once
// The operations over a derived query's table: fetch, execute with
// backdating, the change check, set, specify, revalidation of assigned
// values and eviction. One template serves every query; a row type says
// what differs between queries:
//
//   struct Row {
//     static constexpr Query kQuery;        // the query's place in the list
//     using Key;                            // Id-like record id, OrdKey<E> or NoKey
//     using Value;
//     using Database;                       // derives from EngineDatabase
//     static Value body(Database&, const Key&);
//     static bool equal(const Value&, const Value&);   // exact: decides backdating
//     static constexpr bool kAssignable;
//     static constexpr Tracked kRecord;     // the record kind that keys an assignable query
//     static constexpr std::optional<Tracked> kKeyRecord;  // optional: the record kind of every key
//     static constexpr std::optional<Interned> kKeyInterned;  // optional: likewise, an interned kind
//   };
//
// Everything that does not depend on the value type lives in
// derived_query.cpp; the template only moves typed values in and out.
//
// Values are handed out as references into memos. A memo displaced by a
// store stays queued until the next exclusive write access, so a reference
// from fetch stays readable for as long as the reader's snapshot lives.

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "korvex/engine/engine_database.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/query_info.h"
#include "korvex/engine/query_table.h"
#include "korvex/engine/run_body.h"
#include "korvex/engine/runtime.h"
#include "korvex/engine/sync_map.h"

namespace korvex::engine {

// The frame a fetch or change check pushes for the key it claimed.
using FrameGuard = ActiveQueryGuard;

// What execute hands back: the stored value, its change revision after
// backdating and its durability.
template <class V>
struct ComputedValue {
  const V& value;
  Revision changed_at;
  Durability durability;
};

// ---- keys ----

// The key of a query without one; its memo lives under the singleton id.
struct NoKey {
  friend constexpr bool operator==(NoKey, NoKey) = default;
};

// A one-byte enumeration key carried as its value plus one ("Invalid
// OrdRepr id" past the eighth value).
template <class E>
struct OrdKey {
  E value;
  friend constexpr bool operator==(OrdKey, OrdKey) = default;
};

template <class K>
struct QueryKey;

// Panics "Invalid OrdRepr id" unless the id is 1 to 8.
void check_ord_key(Id id);

template <class Tag>
struct QueryKey<support::Id<Tag>> {
  static constexpr Id to_id(support::Id<Tag> k) { return Id(k.value); }
  static constexpr support::Id<Tag> from_id(Id id) { return support::Id<Tag>(id.value); }
};

template <>
struct QueryKey<NoKey> {
  static constexpr Id to_id(NoKey) { return singleton_id(); }
  static constexpr NoKey from_id(Id) { return NoKey{}; }
};

template <class E>
struct QueryKey<OrdKey<E>> {
  static constexpr Id to_id(OrdKey<E> k) { return Id(static_cast<uint32_t>(k.value) + 1); }
  static OrdKey<E> from_id(Id id) {
    check_ord_key(id);
    return OrdKey<E>{static_cast<E>(id.value - 1)};
  }
};

// ---- value-independent steps (derived_query.cpp) ----

namespace derived {

// Records the read of `dki` in the asker's frame, if a query is running.
inline void report_read(Runtime& rt, DatabaseKeyIndex dki, Durability durability, Revision changed_at) {
  rt.report_tracked_read(DependencyIndex::from(dki), durability, changed_at);
}

// Proves an old memo valid: verified now, by durability, or (Derived only)
// by its recorded edges; outputs passed on the way are revalidated.
bool verify_edges(EngineDatabase& db, const MemoBase& memo, DatabaseKeyIndex dki);

// Every output of `old` that `next` no longer records goes to the stale-output hook.
void report_stale_outputs(EngineDatabase& db, DatabaseKeyIndex executor, const MemoBase& old,
                          const QueryRevisions& next);

// Pops the frame of a finished body and turns it into revisions; checks
// that the body neither recorded a cycle nor saw a new revision begin.
QueryRevisions finish_frame(Runtime& rt, FrameGuard frame, Revision started);

// Whether backdating against `old` may even look at the values: it still
// holds one and `next` is not less durable.
bool may_backdate(const MemoBase& old, const QueryRevisions& next);
// The values are equal: keep the old change revision.
void backdate(const MemoBase& old, QueryRevisions& next);
// A computed value that replaces one set from outside (unset) is new in
// this revision, whatever its inputs say.
void replaces_outside_value(const MemoBase& old, QueryRevisions& next, Revision now);

// An assigned memo is current only through its assigner: the assigner to
// bring up to date, unless it is running on this thread (then it assigns
// the key again in its run) or is no query.
std::optional<DatabaseKeyIndex> refreshable_assigner(Runtime& rt, const MemoBase& memo);
// Verifying the assigner revalidates the memo; running it again assigns the
// key again. The caller must not hold the key's claim: the assigner may
// read the key before it assigns it.
void refresh_assigner(EngineDatabase& db, DatabaseKeyIndex assigner);

// The assigner of a specify call: the innermost frame, which must have
// created `record` in its current run.
struct Assigner {
  DatabaseKeyIndex key;
  Revision changed_at;
  Durability durability;
};
Assigner assigner_of(Runtime& rt, DatabaseKeyIndex record);

// The key's memo was assigned by `executor`, which was found valid: so is the memo.
void revalidate_assigned(EngineDatabase& db, QueryTable& table, DatabaseKeyIndex executor, Id key);

// Under exclusive write access: a set replaced `old` (or nothing); the
// write is reported at the old memo's durability.
void report_set(Runtime& rt, const MemoBase* old);

}  // namespace derived

// ---- the families ----

template <class Row>
class DerivedQuery {
 public:
  using Key = typename Row::Key;
  using Value = typename Row::Value;
  using Database = typename Row::Database;
  using MemoT = Memo<Value>;

  static Id key_id(const Key& key) { return QueryKey<Key>::to_id(key); }

  static const Value& fetch(QueryTable& table, Database& db, const Key& key) {
    const Id id = key_id(key);
    const DatabaseKeyIndex dki = DatabaseKeyIndex::make(id, table.ingredient_index());
    Runtime& rt = db.runtime();
    rt.unwind_if_cancelled();
    bool refreshed = false;
    for (;;) {
      // Current without a claim: verified in this revision, or valid by
      // durability (then marked verified).
      if (const MemoBase* m = table.memo_map().get(id)) {
        const MemoT& memo = typed(table, *m);
        if (memo.value.has_value() &&
            (memo.verified_at.load() == rt.current_revision() || verified_shallow(memo, db, rt, dki))) {
          derived::report_read(rt, dki, memo.revisions.durability, memo.revisions.changed_at);
          return *memo.value;
        }
      }
      table.install_ops(kOps);
      std::optional<ClaimGuard> claim = table.sync_map().claim(rt, dki);
      if (!claim) continue;  // another runtime had the key: look again
      FrameGuard frame = rt.local_state().push_query(dki);
      const MemoT* memo = table.get_memo<Value>(id);
      if (memo != nullptr && memo->has_value()) {
        if (derived::verify_edges(db, *memo, dki)) {
          const Durability d = memo->revisions.durability;
          const Revision changed = memo->revisions.changed_at;
          frame.pop();
          claim.reset();
          derived::report_read(rt, dki, d, changed);
          return *memo->value;
        }
        if (refresh_outside_claim(db, rt, *memo, claim, refreshed)) continue;
      }
      ComputedValue<Value> computed = execute(table, db, std::move(frame), memo);
      claim.reset();
      derived::report_read(rt, dki, computed.durability, computed.changed_at);
      return computed.value;
    }
  }

  // Runs the body in the caller's frame and stores the result, backdated
  // when it equals the old value. The caller holds the key's claim.
  static ComputedValue<Value> execute(QueryTable& table, Database& db, FrameGuard frame, const MemoT* old) {
    Runtime& rt = db.runtime();
    const Revision started = rt.current_revision();
    const DatabaseKeyIndex dki = frame.database_key_index();
    if constexpr (query_info(Row::kQuery).key == KeyShape::KeylessChecked) id_to_u32_checked(dki.key_index);
    const Key key = QueryKey<Key>::from_id(dki.key_index);
    BodyResult<Value> result = run_body([&]() -> Value { return Row::body(db, key); });
    if (result.is_cycle()) throw_cycle(result.cycle());
    QueryRevisions revisions = derived::finish_frame(rt, std::move(frame), started);
    if (old != nullptr) {
      if (derived::may_backdate(*old, revisions) && Row::equal(*old->value, result.value()))
        derived::backdate(*old, revisions);
      else
        derived::replaces_outside_value(*old, revisions, started);
      derived::report_stale_outputs(db, dki, *old, revisions);
    }
    const Revision changed_at = revisions.changed_at;
    const Durability durability = revisions.durability;
    auto memo = std::make_unique<MemoT>(std::move(result.value()), std::move(revisions), started);
    const MemoT& stored = *memo;
    table.store_memo<Value>(dki.key_index, std::move(memo));
    return ComputedValue<Value>{*stored.value, changed_at, durability};
  }

  // Whether the key's value may have changed after `revision`; may verify
  // the memo or run the query again (never when its value was evicted).
  static bool changed_since(EngineDatabase& edb, QueryTable& table, Id id, Revision revision) {
    Database& db = static_cast<Database&>(edb);
    const DatabaseKeyIndex dki = DatabaseKeyIndex::make(id, table.ingredient_index());
    Runtime& rt = db.runtime();
    rt.unwind_if_cancelled();
    bool refreshed = false;
    for (;;) {
      const MemoT* memo = table.get_memo<Value>(id);
      if (memo == nullptr) return true;
      if (verified_shallow(*memo, db, rt, dki)) return revision < memo->revisions.changed_at;
      std::optional<ClaimGuard> claim = table.sync_map().claim(rt, dki);
      if (!claim) continue;
      FrameGuard frame = rt.local_state().push_query(dki);
      memo = table.get_memo<Value>(id);
      if (memo == nullptr) return true;
      if (derived::verify_edges(db, *memo, dki)) return revision < memo->revisions.changed_at;
      if (!memo->has_value()) return true;
      if (refresh_outside_claim(db, rt, *memo, claim, refreshed)) continue;
      return revision < execute(table, db, std::move(frame), memo).changed_at;
    }
  }

  // Under exclusive write access: the value becomes a base input of this
  // revision. The old memo is freed at once.
  static void set(QueryTable& table, Runtime& rt, const Key& key, Value value, Durability durability) {
    table.install_ops(kOps);
    const Revision now = rt.current_revision();
    auto memo = std::make_unique<MemoT>(std::move(value), QueryRevisions{BaseInput{}, now, durability}, now);
    std::unique_ptr<MemoBase> old = table.replace_memo_exclusive<Value>(key_id(key), std::move(memo));
    derived::report_set(rt, old.get());
  }

  // From inside the query that created the key's record in its current run.
  static void specify(QueryTable& table, Database& db, const Key& key, Value value)
    requires(Row::kAssignable)
  {
    Runtime& rt = db.runtime();
    const Id id = key_id(key);
    const DatabaseKeyIndex record = DatabaseKeyIndex::make(id, ingredient_index(Row::kRecord));
    const derived::Assigner assigner = derived::assigner_of(rt, record);
    table.install_ops(kOps);
    const Revision now = rt.current_revision();
    QueryRevisions revisions{Assigned{assigner.key}, assigner.changed_at, assigner.durability};
    if (const MemoT* old = table.get_memo<Value>(id)) {
      if (derived::may_backdate(*old, revisions) && Row::equal(*old->value, value)) derived::backdate(*old, revisions);
      derived::report_stale_outputs(db, record, *old, revisions);
    }
    table.store_memo<Value>(id, std::make_unique<MemoT>(std::move(value), std::move(revisions), now));
    rt.local_state().add_output(DatabaseKeyIndex::make(id, table.ingredient_index()));
  }

  // Under exclusive write access: a computed value is dropped, its
  // revisions stay. Assigned, set and untracked values are kept.
  static void evict(QueryTable& table, const Key& key) {
    const Id id = key_id(key);
    const MemoT* memo = table.get_memo<Value>(id);
    if (memo == nullptr || !std::holds_alternative<Derived>(memo->revisions.origin)) return;
    auto bare = std::make_unique<MemoT>(std::nullopt, memo->revisions, memo->verified_at.load());
    table.replace_memo_exclusive<Value>(id, std::move(bare));
  }

  // Under exclusive write access: forgets a value set from outside, so that
  // the body computes the key again on its next fetch.
  static void unset(QueryTable& table, Runtime& rt, const Key& key) {
    const Id id = key_id(key);
    const MemoT* memo = table.get_memo<Value>(id);
    if (memo == nullptr || !memo->has_value() || !std::holds_alternative<BaseInput>(memo->revisions.origin)) return;
    const Revision now = rt.current_revision();
    auto bare = std::make_unique<MemoT>(std::nullopt, QueryRevisions{BaseInput{}, now, Durability::Low}, now);
    std::unique_ptr<MemoBase> old = table.replace_memo_exclusive<Value>(id, std::move(bare));
    derived::report_set(rt, old.get());
  }

  // Under exclusive write access: a computed value whose body read the
  // world outside the database (a file on disk) is dropped, so the body
  // runs again on its next fetch and its value counts as new in this
  // revision. Set, assigned and absent values are left alone.
  static void recompute(QueryTable& table, Runtime& rt, const Key& key) {
    const Id id = key_id(key);
    const MemoT* memo = table.get_memo<Value>(id);
    if (memo == nullptr || !memo->has_value()) return;
    if (!std::holds_alternative<Derived>(memo->revisions.origin) &&
        !std::holds_alternative<DerivedUntracked>(memo->revisions.origin))
      return;
    const Revision now = rt.current_revision();
    auto bare = std::make_unique<MemoT>(std::nullopt, QueryRevisions{BaseInput{}, now, Durability::Low}, now);
    std::unique_ptr<MemoBase> old = table.replace_memo_exclusive<Value>(id, std::move(bare));
    derived::report_set(rt, old.get());
  }

  static const QueryOps& ops() { return kOps; }

 private:
  // The table's type binding is checked by every store, so a stored memo
  // of this table holds a Value.
  static const MemoT& typed(const QueryTable&, const MemoBase& m) { return static_cast<const MemoT&>(m); }

  static void refresh(EngineDatabase& edb, QueryTable& table, Id id) {
    (void)fetch(table, static_cast<Database&>(edb), QueryKey<Key>::from_id(id));
  }

  // An assigned value must never be replaced by the query's own body while
  // its assigner may still assign it again. Once per lookup, the key's
  // claim is let go and the assigner brought up to date: the assigner may
  // read the key before it assigns it again, and then gets the default
  // answer instead of a cycle. True when the caller should look again.
  static bool refresh_outside_claim(Database& db, Runtime& rt, const MemoT& memo, std::optional<ClaimGuard>& claim,
                                    bool& refreshed) {
    if (refreshed) return false;
    const std::optional<DatabaseKeyIndex> by = derived::refreshable_assigner(rt, memo);
    if (!by) return false;
    refreshed = true;
    claim.reset();  // `memo` may be replaced from here on
    derived::refresh_assigner(db, *by);
    return true;
  }

  static void revalidate(EngineDatabase& db, QueryTable& table, DatabaseKeyIndex executor, Id id) {
    derived::revalidate_assigned(db, table, executor, id);
  }

  static constexpr std::optional<Tracked> key_record() {
    if constexpr (requires { Row::kKeyRecord; })
      return Row::kKeyRecord;
    else
      return std::nullopt;
  }

  static constexpr std::optional<Interned> key_interned() {
    if constexpr (requires { Row::kKeyInterned; })
      return Row::kKeyInterned;
    else
      return std::nullopt;
  }

  static constexpr QueryOps kOps{&changed_since, &revalidate, &refresh, key_record(), key_interned()};
};

}  // namespace korvex::engine
