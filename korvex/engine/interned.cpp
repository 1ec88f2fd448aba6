#include "korvex/engine/interned.h"

namespace korvex::engine {

InternedTable::~InternedTable() {
  values_.for_each([](InternedBlock* b) { delete b; });
}

const InternedBlock* InternedTable::checked(Id id) const {
  if (id.is_none() || id.index() >= values_.slots_handed_out() || id.index() >= kSegVecCapacity)
    refuse_id(ingredient_index_, id);
  const InternedBlock* b = values_.get(static_cast<uint32_t>(id.index()));
  if (b == nullptr) refuse_id(ingredient_index_, id);
  return b;
}

}  // namespace korvex::engine
