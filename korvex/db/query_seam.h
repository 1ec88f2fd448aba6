#pragma once
// Memoised queries over the engine's tables, until the engine brings its
// own fetch, specify, set and evict. The signatures are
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
#include "korvex/engine/unwind.h"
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

// A body that needs its own value would recurse without end: the frames
// from the key's own to the innermost are reported as a cycle instead.
inline void unwind_if_on_stack(engine::Runtime& rt, engine::DatabaseKeyIndex key) {
  const auto& frames = rt.local_state().frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].database_key_index != key) continue;
    auto cycle = std::make_shared<engine::Cycle>();
    for (size_t j = i; j < frames.size(); ++j) cycle->participants.push_back(frames[j].database_key_index);
    engine::throw_cycle(std::move(cycle));
  }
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
  unwind_if_on_stack(rt, key_index(q, key));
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

}  // namespace korvex::db::seam
