#include "korvex/engine/seg_vec.h"

#include <fmt/format.h>

namespace korvex::engine {

SegLocation seg_locate(uint32_t index) {
  uint64_t s = uint64_t{index} + 1;  // first segment has one slot
  uint32_t k = static_cast<uint32_t>(std::bit_width(s) - 1);
  if (k >= kSegVecSegments) {
    support::panic(fmt::format("index out of bounds: the len is {} but the index is {}", kSegVecSegments, k));
  }
  return SegLocation{k, static_cast<uint32_t>(s - (uint64_t{1} << k))};
}

}  // namespace korvex::engine
