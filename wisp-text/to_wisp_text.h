#pragma once
// to_wisp_text: any value with a Display form (an fmt formatter) as a new
// WispText. Results of up to 23 bytes allocate nothing on the heap.

#include <iterator>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "wisp-text/wisp_text.h"

namespace wisp {

namespace detail {
// Stops the task: a formatter reported an error.
[[noreturn]] void formatting_failed();
}  // namespace detail

template <class T>
WispText to_wisp_text(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return WispText(std::string_view(value));
  } else {
    fmt::memory_buffer out;  // inline storage, so short output stays off the heap
    try {
      fmt::format_to(std::back_inserter(out), "{}", value);
    } catch (const fmt::format_error&) {
      detail::formatting_failed();
    }
    return WispText(std::string_view(out.data(), out.size()));
  }
}

}  // namespace wisp
