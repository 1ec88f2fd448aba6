#pragma once
// The engine's part of the database interface: what the storage of every
// ingredient calls back into to reach the runtime and to dispatch on an
// ingredient index alone. The concrete database (and each of its
// snapshots) implements `engine_handle`; everything else is the engine's.

#include <vector>

#include "korvex/engine/keys.h"
#include "korvex/engine/unwind.h"

namespace korvex::engine {

class Database;
class Runtime;

class EngineDatabase {
 public:
  // The engine handle behind this database: the writer's or a snapshot's.
  virtual Database& engine_handle() = 0;

  // Unwinds with Cancelled PendingWrite while a writer waits.
  void unwind_if_cancelled();
  Runtime& runtime();
  // Takes exclusive write access first, so merely asking opens a revision.
  Runtime& runtime_mut();
  // Whether the dependency's value may have changed after `revision`:
  // never for interned and tracked data; inputs and singletons answer from
  // their write revision; queries ask their storage, which may verify or
  // execute them.
  bool maybe_changed_after(DependencyIndex input, Revision revision);
  CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient);
  // `executor`'s memo was found valid again; so is what it assigned. A
  // created tracked struct needs nothing; interned values, inputs and
  // singletons are never outputs.
  void mark_validated_output(DatabaseKeyIndex executor, DependencyIndex output);
  // A re-executed query no longer produces `outputs`: nothing can reach
  // them any more. A tracked struct is dropped (freed at the next write
  // access) with the memos its kind keys; an assigned value's memo is
  // dropped; and whatever a dropped memo's query produced goes the same way.
  void remove_stale_outputs(DatabaseKeyIndex executor, std::vector<DependencyIndex> outputs);

 protected:
  ~EngineDatabase() = default;
};

}  // namespace korvex::engine
