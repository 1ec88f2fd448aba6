#include "korvex/engine/unwind.h"

#include <iterator>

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

std::string describe(const CycleError& error) {
  std::string out = "cycle in the queries ";
  if (error.cycle) {
    const std::vector<DatabaseKeyIndex>& keys = error.cycle->participants;
    // A long ring is named by its first queries: every unit on it reports
    // the cycle, so a full list would make the report grow as its square.
    constexpr size_t kNamed = 16;
    const bool cut = keys.size() > kNamed;
    // Otherwise the first query again at the end: the circle closes there.
    const size_t shown = cut ? kNamed : keys.size() + 1;
    for (size_t i = 0; i < shown && !keys.empty(); ++i) {
      const DatabaseKeyIndex& k = keys[i % keys.size()];
      if (i > 0) out += " -> ";
      const uint16_t kind = k.ingredient_index.kind_value();
      const std::string_view name =
          kind < kKindCount ? IngredientKind::decode(k.ingredient_index).name() : std::string_view("<invalid>");
      fmt::format_to(std::back_inserter(out), "{}({})", name, k.key_index.value);
    }
    if (cut) fmt::format_to(std::back_inserter(out), " -> ... ({} more)", keys.size() - kNamed);
  }
  if (error.cycle == nullptr || error.cycle->participants.empty()) out += "(none named)";
  if (!error.context.empty()) {
    out += ' ';
    out += error.context;
  }
  return out;
}

std::string describe(const Cancelled& cancelled) {
  return cancelled.value == Cancelled::PendingWrite ? "the query was canceled: a write is pending"
                                                    : "the query was canceled: the query it waited for failed";
}

CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient) {
  (void)IngredientKind::decode(ingredient);
  return CycleRecoveryStrategy::NoRecovery;
}

}  // namespace korvex::engine
