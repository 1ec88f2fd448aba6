#pragma once
// A memo: a query's value with the revisions that say when it changed and
// when it was last proved valid. A stored memo never changes except for
// `verified_at`; it is owned by its map entry and, once displaced, by its
// table's deferred queue until the next write.

#include <optional>
#include <utility>

#include "korvex/engine/deferred.h"
#include "korvex/engine/keys.h"

namespace korvex::engine {

class EngineDatabase;
class Runtime;

struct MemoBase : Deferred {
  MemoBase(QueryRevisions r, Revision verified) : revisions(std::move(r)), verified_at(verified) {}
  virtual bool has_value() const = 0;

  QueryRevisions revisions;
  mutable AtomicRevision verified_at;
};

template <class V>
struct Memo final : MemoBase {
  Memo(std::optional<V> v, QueryRevisions r, Revision verified)
      : MemoBase(std::move(r), verified), value(std::move(v)) {}
  bool has_value() const override { return value.has_value(); }

  std::optional<V> value;  // absent after eviction
};

// Valid by durability alone: nothing of the memo's durability or higher was
// written after it was last verified.
bool check_durability(const MemoBase& memo, const Runtime& rt);

// Marks the memo verified in the current revision and passes that on to the
// values its query assigned (its Output edges, in recorded order).
void mark_as_verified(const MemoBase& memo, EngineDatabase& db, Runtime& rt, DatabaseKeyIndex executor);

// A memo valid by durability is marked verified in the current revision,
// and nothing else: the values its query assigned are at least as durable
// (a query's durability only falls while it runs) and were verified when it
// last was, so they are valid by durability too whenever it is, and answer
// for themselves when asked. A memo a cursor write passes over costs one
// store, not a walk over every struct its query created.
void mark_verified_by_durability(const MemoBase& memo, const Runtime& rt);

// How every lookup of a memo begins: valid when verified in the current
// revision, or when valid by durability (then it is marked verified).
bool verified_shallow(const MemoBase& memo, EngineDatabase& db, Runtime& rt, DatabaseKeyIndex executor);

}  // namespace korvex::engine
