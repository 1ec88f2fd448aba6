#pragma once
// Builds a WispText from pieces. Short results never allocate: the builder
// starts with a 23-byte inline buffer and moves to a heap buffer only when a
// piece would make the text longer than that.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wisp-text/wisp_text.h"

namespace wisp {

class WispTextBuilder {
 public:
  WispTextBuilder() = default;
  ~WispTextBuilder();
  WispTextBuilder(const WispTextBuilder&) = delete;
  WispTextBuilder& operator=(const WispTextBuilder&) = delete;

  void append(std::string_view piece);
  void push_back(char c) { append(std::string_view(&c, 1)); }

  size_t size() const { return heap_ ? heap_len_ : len_; }
  std::string_view view() const { return heap_ ? std::string_view(heap_, heap_len_) : std::string_view(buf_, len_); }
  bool on_heap() const { return heap_ != nullptr; }
  size_t heap_capacity() const { return heap_cap_; }

  // The text so far; the builder is empty (inline) again afterwards. A heap
  // result of at most 23 bytes still becomes inline.
  WispText finish();

 private:
  char buf_[WispText::kInlineCapacity];
  uint8_t len_ = 0;
  char* heap_ = nullptr;
  size_t heap_len_ = 0;
  size_t heap_cap_ = 0;
};

}  // namespace wisp
