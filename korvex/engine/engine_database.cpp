/*
 * Answers the engine's questions about a dependency from its ingredient index. The index is
 * decoded into a kind and a local number, which pick a table in the storage behind
 * engine_handle(); the kind then decides how the key is checked and what gives the answer.
 * Questions about queries go on to the table's QueryOps, which receive this database as an
 * argument.
 */
#include "korvex/engine/engine_database.h"

#include <fmt/format.h>

#include "korvex/engine/database.h"
#include "korvex/engine/query_info.h"
#include "support/error/panic.h"

namespace korvex::engine {
namespace {

// Inputs and outputs need a key to select a slot or memo, so a dependency without one panics here,
// before any lookup.
Id required_key(DependencyIndex d, const IngredientKind& kind) {
  if (d.key_index.is_none()) support::panic(fmt::format("a dependency on {} names no key", kind));
  return d.key_index;
}

QueryTable& query_table(DatabaseStorage& storage, const IngredientKind& kind) {
  return storage.query(static_cast<Query>(kind.local));
}

}  // namespace

void EngineDatabase::unwind_if_cancelled() { engine_handle().unwind_if_cancelled(); }

Runtime& EngineDatabase::runtime() { return engine_handle().runtime(); }

Runtime& EngineDatabase::runtime_mut() { return engine_handle().cancel_and_wait_for_snapshots().runtime; }

bool EngineDatabase::maybe_changed_after(DependencyIndex input, Revision revision) {
  const IngredientKind kind = IngredientKind::decode(input.ingredient_index);
  DatabaseStorage& storage = engine_handle().storage();
  switch (kind.kind) {
    case Kind::Interned: return storage.interned(static_cast<Interned>(kind.local)).changed_after(revision);
    case Kind::Tracked: return storage.tracked(static_cast<Tracked>(kind.local)).changed_after(revision);
    case Kind::Input: {
      const InputTable& table = storage.input(static_cast<Input>(kind.local));
      const InputEntryBase* entry = checked_slot(table.entries(), table.ingredient_index(), required_key(input, kind));
      // Strictly later: an entry written in revision 5 has changed for a caller asking about 4,
      // not for one asking about 5.
      return revision < entry->changed_at;
    }
    case Kind::Singleton: {
      const SingletonRecordBase* record = storage.singleton(static_cast<Singleton>(kind.local)).value();
      // A singleton that was never set counts as unchanged; its first set stamps a later revision,
      // which then compares as a change.
      return record != nullptr && revision < record->changed_at;
    }
    case Kind::Query: {
      const Query q = static_cast<Query>(kind.local);
      // The converted key, not the raw one, serves both the storage operations and the memo lookup
      // below.
      const Id key = dependency_key(q, input.key());
      QueryTable& table = query_table(storage, kind);
      if (const QueryOps* ops = table.ops()) return ops->maybe_changed_after(*this, table, key, revision);
      // A query whose storage never ran here has no memo: it may have changed.
      if (table.memo_map().get(key) == nullptr) return true;
      support::panic(fmt::format("{} has memos but no storage operations", kind));
    }
  }
  // No index gets here: decode refuses kind values of 5 or more, and each Kind returns or panics
  // above.
  support::panic(fmt::format("Invalid ingredient kind {}", input.ingredient_index.kind_value()));
}

CycleRecoveryStrategy EngineDatabase::cycle_recovery_strategy(IngredientIndex ingredient) {
  // The qualifier selects the free function; unqualified, the name would find this member and
  // recurse.
  return engine::cycle_recovery_strategy(ingredient);
}

void EngineDatabase::remove_stale_outputs(DatabaseKeyIndex, std::vector<DependencyIndex> outputs) {
  engine_handle().storage().drop_outputs(std::move(outputs));
}

void EngineDatabase::mark_validated_output(DatabaseKeyIndex executor, DependencyIndex output) {
  const IngredientKind kind = IngredientKind::decode(output.ingredient_index);
  // Taken before the switch, so even a tracked output, which needs no further work, must carry a
  // key.
  const Id key = required_key(output, kind);
  switch (kind.kind) {
    case Kind::Tracked: return;
    case Kind::Query: {
      const Id converted = dependency_key(static_cast<Query>(kind.local), key);
      QueryTable& table = query_table(engine_handle().storage(), kind);
      const QueryOps* ops = table.ops();
      // Unlike in maybe_changed_after, missing operations are fatal even without a memo: an output
      // cannot be answered with "may have changed".
      if (ops == nullptr) support::panic(fmt::format("{} was assigned without storage operations", kind));
      ops->validate_specified_value(*this, table, executor, converted);
      return;
    }
    case Kind::Interned:
    case Kind::Input:
    case Kind::Singleton: break;
  }
  support::panic(fmt::format("internal error: entered unreachable code: mark_validated_output: {}", kind));
}

}  // namespace korvex::engine
