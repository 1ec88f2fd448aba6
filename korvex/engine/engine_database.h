#pragma once
// The engine's view of the concrete database: what the engine calls back
// into to reach the runtime and to dispatch on an ingredient index.

#include "korvex/engine/keys.h"

namespace korvex::engine {

class Runtime;

class EngineDatabase {
 public:
  virtual Runtime& runtime() = 0;
  // Whether the target may have changed after `revision` (may run queries).
  virtual bool maybe_changed_after(DependencyIndex input, Revision revision) = 0;
  // A memo of `executor` was found valid again; its output stays valid too.
  virtual void mark_validated_output(DatabaseKeyIndex executor, DependencyIndex output) = 0;
  // A re-executed query no longer produces `output`.
  virtual void on_stale_output(DatabaseKeyIndex executor, DependencyIndex output) = 0;

 protected:
  ~EngineDatabase() = default;
};

}  // namespace korvex::engine
