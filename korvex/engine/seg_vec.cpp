/*
 * Builds the panic for a segment number past the last; both numbers reported count segments, not
 * slots.
 */
#include "korvex/engine/seg_vec.h"

#include <fmt/format.h>

namespace korvex::engine {

void seg_out_of_bounds(uint32_t k) {
  support::panic(fmt::format("index out of bounds: the len is {} but the index is {}", kSegVecSegments, k));
}

}  // namespace korvex::engine
