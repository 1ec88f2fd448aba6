/*
 * Converts indices to ids and checks for the singleton id.
 */
#include "korvex/engine/id.h"

#include <fmt/format.h>

#include "support/error/panic.h"

namespace korvex::engine {

Id id_from_u32_checked(uint64_t index) {
  if (index >= kMaxU32) support::panic("assertion failed: x < Self::MAX_U32");
  // Index 0 becomes id 1; the bound above keeps the addition from wrapping.
  return Id(static_cast<uint32_t>(index + 1));
}

void id_to_u32_checked(Id id) {
  if (id.value != 1) {
    // Widened to signed, so id 0 prints left: -1.
    support::panic(fmt::format(
        "assertion failed: left == right (left: {}, right: 0)", static_cast<int64_t>(id.value) - 1));
  }
}

}  // namespace korvex::engine
