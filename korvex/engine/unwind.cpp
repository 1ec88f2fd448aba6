#include "korvex/engine/unwind.h"

#include "support/log/log.h"

namespace korvex::engine {

void Cancelled::raise(Reason reason) { throw Cancelled{reason}; }

namespace {
thread_local bool t_yielding = false;
}  // namespace

void Yielded::raise(DatabaseKeyIndex key) {
  t_yielding = true;
  throw Yielded{key};
}
void Yielded::caught() { t_yielding = false; }
bool Yielded::unwinding() { return t_yielding; }

void throw_cycle(std::shared_ptr<const Cycle> cycle) {
  support::log::debug("korvex_engine::cycle", "throwing cycle {}", *cycle);
  throw CycleError{std::move(cycle)};
}

CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient) {
  (void)IngredientKind::decode(ingredient);
  return CycleRecoveryStrategy::NoRecovery;
}

}  // namespace korvex::engine
