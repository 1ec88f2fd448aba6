#include "korvex/engine/unwind.h"

#include <iterator>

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

std::string describe(const CycleError& error) {
  std::string out = "cycle in the queries ";
  if (error.cycle) {
    const std::vector<DatabaseKeyIndex>& keys = error.cycle->participants;
    for (size_t i = 0; i <= keys.size() && !keys.empty(); ++i) {
      // The first query again at the end: the circle closes there.
      const DatabaseKeyIndex& k = keys[i % keys.size()];
      if (i > 0) out += " -> ";
      const uint16_t kind = k.ingredient_index.kind_value();
      const std::string_view name =
          kind < kKindCount ? IngredientKind::decode(k.ingredient_index).name() : std::string_view("<invalid>");
      fmt::format_to(std::back_inserter(out), "{}({})", name, k.key_index.value);
    }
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
