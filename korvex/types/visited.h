#pragma once
// The ids a walk has met, so that a walk along ancestors, containers or
// definitions ends when erroneous code makes them run in a circle. Short
// walks (the usual case) stay in an inline array and never allocate.

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

namespace korvex::types {

class Visited {
 public:
  // True when `id` was not met before (and records it).
  bool insert(uint32_t id) {
    if (spill_.empty()) {
      if (std::find(inline_.begin(), inline_.begin() + count_, id) != inline_.begin() + count_) return false;
      if (count_ < inline_.size()) {
        inline_[count_++] = id;
        return true;
      }
      spill_.insert(inline_.begin(), inline_.end());
    }
    return spill_.insert(id).second;
  }

 private:
  std::array<uint32_t, 16> inline_{};
  size_t count_ = 0;
  std::unordered_set<uint32_t> spill_;
};

}  // namespace korvex::types
