/*
 * Ends a wrong use of a table or id in a panic that names the table by its decoded ingredient.
 * None of the three returns, so checked_slot and TypeBinding::check need no failure result of
 * their own.
 */
#include "korvex/engine/table_common.h"

#include <fmt/format.h>

#include "support/core/id_format.h"
#include "support/error/panic.h"

namespace korvex::engine {

void refuse_type(IngredientIndex table) {
  support::panic(fmt::format("{} is read with a value type other than its own", IngredientKind::decode(table)));
}

void refuse_modify(IngredientIndex table, Id id) {
  support::panic(fmt::format("{} of {} may only be modified by the query that created it, while it runs", id,
                             IngredientKind::decode(table)));
}

void refuse_id(IngredientIndex table, Id id) {
  support::panic(fmt::format("{} was never handed out by {}", id, IngredientKind::decode(table)));
}

}  // namespace korvex::engine
