#pragma once
// Claims: one runtime at a time verifies or computes a given key of a query.
// A second runtime that finds the key claimed blocks in the wait graph until
// the owner lets go, then starts its lookup over (and normally finds the
// owner's fresh memo). A wait that would close a cycle unwinds instead.

#include <cstddef>
#include <memory>
#include <optional>

#include "korvex/engine/dependency_graph.h"
#include "korvex/engine/keys.h"

namespace korvex::engine {

class Runtime;
struct SharedState;
class SyncMap;

// Held for the whole verification or execution of a key. Its drop releases
// the key and wakes the waiters: with Panicked when the thread is unwinding
// past it, Completed otherwise.
class ClaimGuard {
 public:
  ClaimGuard(ClaimGuard&& other) noexcept;
  ClaimGuard& operator=(ClaimGuard&&) = delete;
  ~ClaimGuard();

  DatabaseKeyIndex database_key_index() const { return key_; }

 private:
  friend class SyncMap;
  ClaimGuard(SyncMap& map, SharedState& shared, DatabaseKeyIndex key);

  SyncMap* sync_map_;
  // The shared state rather than the runtime: the runtime moves with its
  // handle, the shared state does not.
  SharedState* shared_;
  DatabaseKeyIndex key_;
  int uncaught_at_claim_;
};

class SyncMap {
 public:
  SyncMap();
  ~SyncMap();
  SyncMap(const SyncMap&) = delete;
  SyncMap& operator=(const SyncMap&) = delete;

  // The claim of `key` for `rt`; nothing after having waited for another
  // runtime that held it. Unwinds with the cycle or PropagatedPanic as
  // Runtime::block_on_or_unwind does.
  std::optional<ClaimGuard> claim(Runtime& rt, DatabaseKeyIndex key);

  // Claims held now.
  size_t size() const;

 private:
  friend class ClaimGuard;
  struct Shard;
  Shard& shard_for(Id key) const;
  void release(DatabaseKeyIndex key, SharedState& shared, WaitResult result);

  std::unique_ptr<Shard[]> shards_;
  size_t mask_;
};

}  // namespace korvex::engine
