/*
 * Creates, counts and frees the heap block behind shared texts: a 16-byte header followed directly
 * by the bytes.
 */
#include "wisp-text/wisp_text.h"

#include <new>

namespace wisp {

namespace {

struct BlockHeader {
  std::atomic<uint64_t> strong;
  uint64_t weak;
};
// The text is written at kCountsSize, also 16, so a larger header would be overwritten by it.
static_assert(sizeof(BlockHeader) == 16);

}  // namespace

void WispText::init_shared(std::string_view text) {
  // Exactly room for the counts and the text; both counts start at 1.
  char* block = static_cast<char*>(::operator new(kCountsSize + text.size()));
  new (block) BlockHeader{{1}, 1};
  std::memcpy(block + kCountsSize, text.data(), text.size());
  r_.out = Outline{kTagShared, block, text.size()};
}

void WispText::release_shared() {
  auto* header = reinterpret_cast<BlockHeader*>(const_cast<char*>(r_.out.ptr));
  // Release on each decrement, paired with the acquire fence, makes every holder's use of the
  // block happen before it is freed.
  if (header->strong.fetch_sub(1, std::memory_order_release) == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    header->~BlockHeader();
    ::operator delete(header);
  }
}

uint64_t WispText::shared_count() const {
  if (!is_shared()) return 0;
  return strong()->load(std::memory_order_relaxed);
}

}  // namespace wisp
