/*
 * Decides whether an old memo still holds and which revisions a newly computed or assigned one
 * gets. A lookup first tries to prove the memo through its edges; failing that, the body runs, its
 * frame becomes revisions, the change revision is adjusted against the old memo, and outputs no
 * longer produced are reported. Assigned values cannot be proved this way, so their assigner is
 * brought up to date instead, with the key's claim released first.
 */
#include "korvex/engine/derived_query.h"

#include <vector>

#include <absl/container/flat_hash_set.h>

#include <fmt/format.h>

#include "korvex/engine/database.h"
#include "support/error/panic.h"

namespace korvex::engine {

void check_ord_key(Id id) {
  // The caller subtracts one from the id afterwards, so id 1 becomes value 0 and id 8 becomes
  // value 7.
  if (id.is_none() || id_index(id) >= kOrdReprCount) support::panic("Invalid OrdRepr id");
}

namespace derived {

bool verify_edges(EngineDatabase& db, const MemoBase& memo, DatabaseKeyIndex dki) {
  Runtime& rt = db.runtime();
  if (memo.verified_at.load() == rt.current_revision()) return true;
  if (check_durability(memo, rt)) {
    mark_verified_by_durability(memo, rt);
    return true;
  }
  const QueryOrigin& origin = memo.revisions.origin;
  if (std::holds_alternative<BaseInput>(origin)) return true;  // verified_at stays: set from outside
  // An assigned value depends on its assigner's run, and an untracked body read things no edge
  // records, so edges cannot prove either of them.
  if (!std::holds_alternative<Derived>(origin)) return false;  // Assigned, DerivedUntracked
  // Every input is asked about the revision the memo was last proved in.
  const Revision since = memo.verified_at.load();
  for (const Edge& e : origin_edges(origin)) {
    if (e.kind == EdgeKind::Input) {
      // The walk ends at the first changed input. Asking may itself run that input's query, and if
      // its new value equals the old one it is backdated and counts as unchanged here.
      if (db.maybe_changed_after(e.target(), since)) return false;
    } else {
      db.mark_validated_output(dki, e.target());
    }
  }
  // Stamped only after every edge has passed, because fetch returns a memo with the current stamp
  // without taking a claim.
  mark_as_verified(memo, db, rt, dki);
  return true;
}

void report_stale_outputs(EngineDatabase& db, DatabaseKeyIndex executor, const MemoBase& old,
                          const QueryRevisions& next) {
  // A unit's parse records an output per struct it creates: one set for the
  // call keeps the comparison linear in the two edge lists.
  absl::flat_hash_set<uint64_t> stale;
  for (const Edge& e : origin_edges(old.revisions.origin))
    if (e.kind == EdgeKind::Output) stale.insert(pack_target(e.target()));
  if (stale.empty()) return;
  // With old outputs A and B and new outputs B and C, only A remains stale.
  for (const Edge& e : origin_edges(next.origin))
    if (e.kind == EdgeKind::Output) stale.erase(pack_target(e.target()));
  if (stale.empty()) return;
  std::vector<DependencyIndex> outputs;
  outputs.reserve(stale.size());
  // Set iteration has no fixed order, so the hook receives the outputs in arbitrary order.
  for (uint64_t key : stale) outputs.push_back(unpack_target(key));
  db.remove_stale_outputs(executor, std::move(outputs));
}

QueryRevisions finish_frame(Runtime& rt, FrameGuard frame, Revision started) {
  ActiveQuery popped = frame.pop();
  if (popped.cycle) support::panic("assertion failed: popped_query.cycle.is_none()");
  QueryRevisions revisions = popped.into_revisions(rt.shared_state());
  const Revision now = rt.current_revision();
  // A body that spans two revisions could mix inputs from both, and its result would be valid in
  // neither.
  if (now != started) {
    support::panic(fmt::format("assertion failed: left == right (left: {}, right: {}): revision altered during "
                               "query execution",
                               now, started));
  }
  return revisions;
}

bool may_backdate(const MemoBase& old, const QueryRevisions& next) {
  // An evicted memo has nothing to compare. A drop in durability must also show as a change, since
  // readers recorded the old, higher level and could otherwise skip checks they now need.
  return old.has_value() && next.durability >= old.revisions.durability;
}

void backdate(const MemoBase& old, QueryRevisions& next) {
  if (old.revisions.changed_at > next.changed_at)
    support::panic("assertion failed: old_memo.revisions.changed_at <= revisions.changed_at");
  // If the old value changed in revision 3 and an equal one is computed in 9, the result keeps 3,
  // so a reader verified in 4 stays valid.
  next.changed_at = old.revisions.changed_at;
}

void replaces_outside_value(const MemoBase& old, QueryRevisions& next, Revision now) {
  // Inputs last changed in revision 4 would give 4 even if the outside value was removed in 9; a
  // reader verified in 6 would then miss the change.
  if (std::holds_alternative<BaseInput>(old.revisions.origin)) next.changed_at = now;
}

std::optional<DatabaseKeyIndex> refreshable_assigner(Runtime& rt, const MemoBase& memo) {
  const auto* assigned = std::get_if<Assigned>(&memo.revisions.origin);
  if (assigned == nullptr || IngredientKind::decode(assigned->by.ingredient_index).kind != Kind::Query)
    return std::nullopt;
  // The assigner is running on this thread and reads the key before
  // assigning it again: waiting for it would be a cycle, and its run
  // assigns the key anew anyway.
  for (const ActiveQuery& frame : rt.local_state().frames())
    if (frame.database_key_index == assigned->by) return std::nullopt;
  return assigned->by;
}

void refresh_assigner(EngineDatabase& db, DatabaseKeyIndex by) {
  // The cast relies on refreshable_assigner having let through only keys of the query kind.
  const Query q = static_cast<Query>(IngredientKind::decode(by.ingredient_index).local);
  QueryTable& assigner = db.engine_handle().storage().query(q);
  const QueryOps* ops = assigner.ops();
  // Without ops nothing is refreshed. The caller looks up again either way, and as it tries this
  // once per lookup, it cannot loop here.
  if (ops != nullptr && ops->refresh != nullptr) ops->refresh(db, assigner, dependency_key(q, by.key_index));
}

Assigner assigner_of(Runtime& rt, DatabaseKeyIndex record) {
  const std::optional<ActiveQueryView> active = rt.local_state().active_query();
  if (!active) support::panic("can only use `specify` with an active query");
  if (!rt.local_state().is_output(record))
    support::panic("can only use `specify` on entities created during current query");
  // The assigned memo takes the frame's change revision and durability as they stand at this call.
  return Assigner{active->database_key_index, active->changed_at, active->durability};
}

void revalidate_assigned(EngineDatabase& db, QueryTable& table, DatabaseKeyIndex executor, Id key) {
  Runtime& rt = db.runtime();
  const MemoBase* memo = table.memo_map().get(key);
  if (memo == nullptr) return;
  const auto* assigned = std::get_if<Assigned>(&memo->revisions.origin);
  if (assigned == nullptr) {
    support::panic(fmt::format("expected a query assigned by `{}`, not `{}`", executor, memo->revisions.origin));
  }
  // Only the query that assigned the value may vouch for it; a mismatch means the executor's
  // recorded output and the memo disagree.
  if (assigned->by != executor) {
    support::panic(fmt::format("assertion failed: left == right (left: {}, right: {})", assigned->by, executor));
  }
  mark_as_verified(*memo, db, rt, DatabaseKeyIndex::make(key, table.ingredient_index()));
}

void report_set(Runtime& rt, const MemoBase* old) {
  // The old memo's durability counts, not the new value's, because existing readers recorded the
  // old one. A first set has no such readers to report to.
  if (old != nullptr) rt.report_tracked_write(old->revisions.durability);
}

}  // namespace derived
}  // namespace korvex::engine
