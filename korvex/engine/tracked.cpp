#include "korvex/engine/tracked.h"

namespace korvex::engine {

TrackedTable::~TrackedTable() {
  records_.for_each([](TrackedRecordBase* r) { delete r; });
}

const TrackedRecordBase* TrackedTable::checked(Id id) const { return checked_slot(records_, ingredient_index_, id); }

}  // namespace korvex::engine
