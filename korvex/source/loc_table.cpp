/*
 * Makes location ids from list indexes and holds the panic for ids that name no record.
 */
#include "korvex/source/loc_table.h"

#include <fmt/format.h>

#include "support/error/panic.h"

namespace korvex::source {

LocId loc_id_from_index(size_t index) {
  if (index > kMaxLocIndex) support::panic("assertion failed: value <= Self::MAX_VALUE as usize");
  // Adding 1 keeps 0 free for none.
  return LocId(static_cast<uint32_t>(index + 1));
}

void detail::bad_loc_id(uint32_t id, size_t count) {
  support::panic(fmt::format("location id {} names no record of a table of {} records", id, count));
}

}  // namespace korvex::source
