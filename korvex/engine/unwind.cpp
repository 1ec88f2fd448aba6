#include "korvex/engine/unwind.h"

#include "support/log/log.h"

namespace korvex::engine {

void Cancelled::raise(Reason reason) { throw Cancelled{reason}; }

void throw_cycle(std::shared_ptr<const Cycle> cycle) {
  support::log::debug("korvex_engine::cycle", "throwing cycle {}", *cycle);
  throw CycleError{std::move(cycle)};
}

CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient) {
  (void)IngredientKind::decode(ingredient);
  return CycleRecoveryStrategy::NoRecovery;
}

}  // namespace korvex::engine
