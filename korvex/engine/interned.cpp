#include "korvex/engine/interned.h"

namespace korvex::engine {

InternedTable::~InternedTable() {
  values_.for_each([](InternedBlock* b) { delete b; });
}

const InternedBlock* InternedTable::checked(Id id) const { return checked_slot(values_, ingredient_index_, id); }

}  // namespace korvex::engine
