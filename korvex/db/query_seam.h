#pragma once
// Memoised queries and inputs over the engine's tables, until the engine
// brings its own fetch, specify and input operations. The signatures are
// the engine's; the validation is deliberately simple: a derived memo is
// reused while nothing of its durability was written since it was verified,
// otherwise its body runs again (an equal result keeps its changed-at
// revision). Values handed out stay valid while the handle lives.

#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "korvex/db/root_database.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/storage.h"
#include "support/error/panic.h"

namespace korvex::db::seam {

using engine::Durability;
using engine::Id;

// Runs the query that assigned a stale memo again (dispatch by ingredient).
void rerun_assigner(RootDatabase& db, engine::DatabaseKeyIndex by);

inline engine::DatabaseKeyIndex key_index(engine::Query q, Id key) {
  return engine::DatabaseKeyIndex::make(key, engine::ingredient_index(q));
}

template <class V>
void report_read(RootDatabase& db, engine::Query q, Id key, const engine::MemoBase& m) {
  db.runtime().report_tracked_read(engine::DependencyIndex::from(key_index(q, key)), m.revisions.durability,
                                   m.revisions.changed_at);
}

template <class V>
bool memo_usable(RootDatabase& db, const engine::Memo<V>* m) {
  if (m == nullptr || !m->has_value()) return false;
  if (std::holds_alternative<engine::BaseInput>(m->revisions.origin)) return true;
  return engine::check_durability(*m, db.runtime());
}

// fetch: the memoised value, or the body's.
template <class V, class Body>
const V& fetch(RootDatabase& db, engine::Query q, Id key, Body&& body) {
  db.unwind_if_cancelled();
  engine::QueryTable& table = db.storage().query(q);
  const engine::Memo<V>* old = table.get_memo<V>(key);
  if (memo_usable(db, old)) {
    report_read<V>(db, q, key, *old);
    return *old->value;
  }
  if (old != nullptr && old->has_value()) {
    if (const auto* assigned = std::get_if<engine::Assigned>(&old->revisions.origin)) {
      rerun_assigner(db, assigned->by);
      const engine::Memo<V>* again = table.get_memo<V>(key);
      if (again != old && memo_usable(db, again)) {
        report_read<V>(db, q, key, *again);
        return *again->value;
      }
    }
  }
  engine::Runtime& rt = db.runtime();
  // Without claims a query that reaches itself would recurse until the
  // stack runs out; end it as a broken invariant instead.
  for (const engine::ActiveQuery& frame : rt.local_state().frames())
    if (frame.database_key_index == key_index(q, key))
      support::panic(fmt::format("cycle detected: {} depends on itself",
                                 engine::IngredientKind::decode(engine::ingredient_index(q))));
  auto guard = rt.local_state().push_query(key_index(q, key));
  V value = body();
  engine::ActiveQuery frame = guard.pop();
  engine::QueryRevisions revs = frame.into_revisions(rt.shared_state());
  // An equal value keeps its revision, so readers of it stay valid.
  if (old != nullptr && old->has_value() && *old->value == value) revs.changed_at = old->revisions.changed_at;
  auto memo = std::make_unique<engine::Memo<V>>(std::move(value), std::move(revs), rt.current_revision());
  const engine::Memo<V>* stored = memo.get();
  table.store_memo<V>(key, std::move(memo));
  report_read<V>(db, q, key, *stored);
  return *stored->value;
}

// specify: assigns the value for a record the running query created.
template <class V>
void specify(RootDatabase& db, engine::Query q, engine::Tracked created_in, Id key, V value) {
  engine::Runtime& rt = db.runtime();
  auto active = rt.local_state().active_query();
  if (!active) support::panic("can only use `specify` with an active query");
  if (!rt.local_state().is_output(engine::DatabaseKeyIndex::make(key, engine::ingredient_index(created_in))))
    support::panic("can only use `specify` on entities created during current query");
  engine::QueryTable& table = db.storage().query(q);
  const engine::Memo<V>* old = table.get_memo<V>(key);
  engine::Revision changed = rt.current_revision();
  if (old != nullptr && old->has_value() && *old->value == value) changed = old->revisions.changed_at;
  engine::QueryRevisions revs{engine::Assigned{active->database_key_index}, changed, active->durability};
  table.store_memo<V>(key, std::make_unique<engine::Memo<V>>(std::move(value), std::move(revs), rt.current_revision()));
  rt.local_state().add_output(key_index(q, key));
}

// set: stores a base input value (under exclusive write access).
// Readers of the old value recorded its durability: the write must reach
// at least that level so that their memos are not taken as valid.
template <class V>
Durability write_durability(engine::WriteAccess& w, engine::Query q, Id key, Durability d) {
  const engine::Memo<V>* old = w.storage.query(q).get_memo<V>(key);
  return old != nullptr && old->revisions.durability > d ? old->revisions.durability : d;
}

template <class V>
void set(engine::WriteAccess& w, engine::Query q, Id key, V value, Durability d = Durability::Low) {
  const Durability written = write_durability<V>(w, q, key, d);
  engine::QueryRevisions revs{engine::BaseInput{}, w.runtime.current_revision(), d};
  auto memo = std::make_unique<engine::Memo<V>>(std::move(value), std::move(revs), w.runtime.current_revision());
  w.storage.query(q).replace_memo_exclusive<V>(key, std::move(memo));
  w.runtime.report_tracked_write(written);
}

// Drops a set value so that the query's body runs again on the next fetch.
template <class V>
void reset(engine::WriteAccess& w, engine::Query q, Id key) {
  const Durability written = write_durability<V>(w, q, key, Durability::Low);
  engine::QueryRevisions revs{engine::Derived{w.runtime.shared_state().empty_dependencies},
                              w.runtime.current_revision(), Durability::Low};
  auto memo = std::make_unique<engine::Memo<V>>(std::nullopt, std::move(revs), w.runtime.current_revision());
  w.storage.query(q).replace_memo_exclusive<V>(key, std::move(memo));
  w.runtime.report_tracked_write(written);
}

// Whether a value was set from outside for the key.
template <class V>
bool is_set(RootDatabase& db, engine::Query q, Id key) {
  const engine::Memo<V>* m = db.storage().query(q).get_memo<V>(key);
  return m != nullptr && m->has_value() && std::holds_alternative<engine::BaseInput>(m->revisions.origin);
}

// ---- singleton and keyed inputs ----

template <class T>
struct SingletonRecord final : engine::SingletonRecordBase {
  explicit SingletonRecord(T v) : value(std::move(v)) {}
  T value;
};

// A new input record stamped with the current revision.
template <class Record, class T>
std::unique_ptr<Record> stamped(engine::WriteAccess& w, T value, Durability d) {
  auto rec = std::make_unique<Record>(std::move(value));
  rec->changed_at = w.runtime.current_revision();
  rec->durability = d;
  return rec;
}

template <class T>
void set_singleton(engine::WriteAccess& w, engine::Singleton s, T value, Durability d = Durability::Low) {
  auto rec = stamped<SingletonRecord<T>>(w, std::move(value), d);
  const engine::SingletonRecordBase* old = w.storage.singleton(s).value();
  const Durability written = old != nullptr && old->durability > d ? old->durability : d;
  w.storage.singleton(s).replace_exclusive(std::move(rec));
  w.runtime.report_tracked_write(written);
}

// Null when never set.
template <class T>
const T* try_get_singleton(RootDatabase& db, engine::Singleton s) {
  const engine::SingletonTable& table = db.storage().singleton(s);
  const engine::SingletonRecordBase* base = table.value();
  if (base == nullptr) return nullptr;
  const auto* rec = dynamic_cast<const SingletonRecord<T>*>(base);
  if (rec == nullptr) support::panic(fmt::format("singleton {} read as another type", table.ingredient_index()));
  db.runtime().report_tracked_read(
      engine::DependencyIndex::from(engine::DatabaseKeyIndex::make(engine::singleton_id(), table.ingredient_index())),
      rec->durability, rec->changed_at);
  return &rec->value;
}

template <class T>
const T& get_singleton(RootDatabase& db, engine::Singleton s) {
  const T* v = try_get_singleton<T>(db, s);
  if (v == nullptr)
    support::panic(fmt::format("{} is not set", engine::IngredientKind::decode(engine::ingredient_index(s))));
  return *v;
}

template <class T>
struct InputRecord final : engine::InputEntryBase {
  explicit InputRecord(T v) : value(std::move(v)) {}
  T value;
};

template <class T>
Id new_input(engine::WriteAccess& w, engine::Input i, T value, Durability d = Durability::Low) {
  auto rec = stamped<InputRecord<T>>(w, std::move(value), d);
  auto& entries = w.storage.input(i).entries();
  const uint32_t slot = entries.next_slot();
  const Id id = engine::id_from_u32_checked(slot);
  entries.exchange(slot, rec.release());
  w.runtime.report_tracked_write(d);
  return id;
}

template <class T>
const InputRecord<T>& input_record(engine::DatabaseStorage& storage, engine::Input i, Id id) {
  const auto& entries = storage.input(i).entries();
  const engine::InputEntryBase* base = id.is_none() ? nullptr : entries.get(engine::id_index(id));
  const auto* rec = dynamic_cast<const InputRecord<T>*>(base);
  if (rec == nullptr)
    support::panic(fmt::format("{} has no input {}", engine::IngredientKind::decode(engine::ingredient_index(i)), id));
  return *rec;
}

template <class T>
const T& get_input(RootDatabase& db, engine::Input i, Id id) {
  const InputRecord<T>& rec = input_record<T>(db.storage(), i, id);
  db.runtime().report_tracked_read(
      engine::DependencyIndex::from(engine::DatabaseKeyIndex::make(id, engine::ingredient_index(i))), rec.durability,
      rec.changed_at);
  return rec.value;
}

// Replaces a keyed input's value (under exclusive write access).
template <class T>
void replace_input(engine::WriteAccess& w, engine::Input i, Id id, T value, Durability d = Durability::Low) {
  const Durability old = input_record<T>(w.storage, i, id).durability;
  auto rec = stamped<InputRecord<T>>(w, std::move(value), d);
  delete w.storage.input(i).entries().exchange(engine::id_index(id), rec.release());
  w.runtime.report_tracked_write(old > d ? old : d);
}

}  // namespace korvex::db::seam
