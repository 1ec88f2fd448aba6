#include "korvex/engine/unwind.h"

#include "support/log/log.h"

namespace korvex::engine {

void Cancelled::raise(Reason reason) { throw Cancelled{reason}; }

namespace {
// Made by the thread's first yield, so that asking (a claim released while
// any unwinding passes) allocates nothing.
thread_local std::shared_ptr<std::atomic<int>> t_live_yields;
}  // namespace

Yielded::Yielded(DatabaseKeyIndex k) : key(k) {
  if (!t_live_yields) t_live_yields = std::make_shared<std::atomic<int>>(0);
  live_ = t_live_yields;
  live_->fetch_add(1);
}
Yielded::Yielded(const Yielded& other) : key(other.key), live_(other.live_) { live_->fetch_add(1); }
Yielded::~Yielded() { live_->fetch_sub(1); }

void Yielded::raise(DatabaseKeyIndex key) { throw Yielded{key}; }
bool Yielded::unwinding() { return t_live_yields && t_live_yields->load() > 0; }

void throw_cycle(std::shared_ptr<const Cycle> cycle) {
  support::log::debug("korvex_engine::cycle", "throwing cycle {}", *cycle);
  throw CycleError{std::move(cycle)};
}

CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient) {
  (void)IngredientKind::decode(ingredient);
  return CycleRecoveryStrategy::NoRecovery;
}

}  // namespace korvex::engine
