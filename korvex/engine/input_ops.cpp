/*
 * Opens one input entry for writing.
 */
#include "korvex/engine/input_ops.h"

namespace korvex::engine {

InputSetter input_setter(Database& db, Input input, Id id) {
  {
    // A bad id panics here, before write access is taken and a new revision begins.
    const InputTable& table = db.storage().input(input);
    (void)checked_slot(table.entries(), table.ingredient_index(), id);
  }
  WriteAccess w = db.cancel_and_wait_for_snapshots();
  return InputSetter(w.runtime, w.storage.input(input), id);
}

}  // namespace korvex::engine
