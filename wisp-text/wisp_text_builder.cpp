/*
 * Gathers pieces in the inline buffer, then in a heap buffer that grows as needed; finish() copies
 * the text out and resets the builder for reuse.
 */
#include "wisp-text/wisp_text_builder.h"

#include <algorithm>
#include <cstring>

namespace wisp {

WispTextBuilder::~WispTextBuilder() { delete[] heap_; }

void WispTextBuilder::append(std::string_view piece) {
  if (piece.empty()) return;
  if (!heap_) {
    size_t total = len_ + piece.size();
    if (total <= WispText::kInlineCapacity) {
      std::memcpy(buf_ + len_, piece.data(), piece.size());
      len_ = static_cast<uint8_t>(total);
      return;
    }
    // First switch: exactly the new total.
    heap_ = new char[total];
    heap_cap_ = total;
    std::memcpy(heap_, buf_, len_);
    std::memcpy(heap_ + len_, piece.data(), piece.size());
    heap_len_ = total;
    // From here on heap_ decides which buffer counts. Clearing len_ now means finish() need only
    // reset the heap fields.
    len_ = 0;
    return;
  }
  size_t total = heap_len_ + piece.size();
  if (total > heap_cap_) {
    // At least doubling keeps repeated appends cheap. A large piece gets its exact total: capacity
    // 30, full, plus 40 bytes gives max(70, 60) = 70.
    size_t cap = std::max(total, heap_cap_ * 2);
    char* grown = new char[cap];
    std::memcpy(grown, heap_, heap_len_);
    delete[] heap_;
    heap_ = grown;
    heap_cap_ = cap;
  }
  std::memcpy(heap_ + heap_len_, piece.data(), piece.size());
  heap_len_ = total;
}

WispText WispTextBuilder::finish() {
  if (!heap_) {
    WispText t(std::string_view(buf_, len_));
    len_ = 0;
    return t;
  }
  WispText t(std::string_view(heap_, heap_len_));
  delete[] heap_;
  heap_ = nullptr;
  heap_len_ = 0;
  heap_cap_ = 0;
  return t;
}

}  // namespace wisp
