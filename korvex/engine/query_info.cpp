/*
 * Turns the optional key of a dependency into the id a query's operations expect, according to how
 * that query is keyed.
 */
#include "korvex/engine/query_info.h"

#include <fmt/format.h>

#include "support/core/id_format.h"
#include "support/error/panic.h"

namespace korvex::engine {

Id dependency_key(Query q, std::optional<Id> key) {
  if (!key) support::panic(fmt::format("a dependency on {} names no key", IngredientKind::decode(ingredient_index(q))));
  switch (query_info(q).key) {
    case KeyShape::Keyed: return *key;
    case KeyShape::OrdRepr:
      if (id_index(*key) >= kOrdReprCount) support::panic("Invalid OrdRepr id");
      return *key;
    // The conversion is called for its check alone; its result is discarded and the singleton id
    // takes the key's place.
    case KeyShape::KeylessChecked: id_to_u32_checked(*key); return singleton_id();
    case KeyShape::Keyless: return singleton_id();
  }
  return *key;
}

void refuse_specify() { support::panic("specify not implemented"); }

}  // namespace korvex::engine
