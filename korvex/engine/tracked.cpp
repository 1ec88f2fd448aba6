#include "korvex/engine/tracked.h"

namespace korvex::engine {

TrackedTable::~TrackedTable() {
  records_.for_each([](TrackedRecordBase* r) { delete r; });
}

const TrackedRecordBase* TrackedTable::checked(Id id) const {
  if (id.is_none() || id.index() >= records_.slots_handed_out() || id.index() >= kSegVecCapacity)
    refuse_id(ingredient_index_, id);
  const TrackedRecordBase* r = records_.get(static_cast<uint32_t>(id.index()));
  if (r == nullptr) refuse_id(ingredient_index_, id);
  return r;
}

}  // namespace korvex::engine
