/*
 * Decides whether a stored memo still holds in the current revision without running its query.
 * verified_shallow tries the cheap comparison with verified_at first, then check_durability, and
 * stamps the memo when that succeeds. Memos are const here, and the atomic verified_at is the one
 * field written.
 */
#include "korvex/engine/memo.h"

#include "korvex/engine/debug_gate.h"
#include "korvex/engine/engine_database.h"
#include "korvex/engine/runtime.h"
#include "support/log/log.h"

namespace korvex::engine {

bool check_durability(const MemoBase& memo, const Runtime& rt) {
  Revision last_changed = rt.last_changed(memo.revisions.durability);
  Revision verified = memo.verified_at.load();
  // Equality counts as valid: with verified_at 7, a last change at 7 keeps the memo and one at 8
  // does not.
  bool result = last_changed <= verified;
  constexpr std::string_view kTarget = "korvex_engine::inc::query::memo";
  if (memo_gate().enabled(kTarget, !rt.local_state().query_in_progress())) {
    support::log::write(kTarget, support::log::Level::Debug,
                        fmt::format("check_durability(last_changed={} <= verified_at=AtomicRevision {{ value: {} }}) = {}",
                                    last_changed, verified, result));
  }
  return result;
}

void mark_as_verified(const MemoBase& memo, EngineDatabase& db, Runtime& rt, DatabaseKeyIndex executor) {
  memo.verified_at.store(rt.current_revision());
  for (const Edge& e : origin_edges(memo.revisions.origin))
    if (e.kind == EdgeKind::Output) db.mark_validated_output(executor, e.target());
}

void mark_verified_by_durability(const MemoBase& memo, const Runtime& rt) {
  memo.verified_at.store(rt.current_revision());
}

bool verified_shallow(const MemoBase& memo, EngineDatabase&, Runtime& rt, DatabaseKeyIndex) {
  if (memo.verified_at.load() == rt.current_revision()) return true;
  // A false answer leaves verified_at as it was, so it is no proof that the value changed.
  if (!check_durability(memo, rt)) return false;
  mark_verified_by_durability(memo, rt);
  return true;
}

}  // namespace korvex::engine
