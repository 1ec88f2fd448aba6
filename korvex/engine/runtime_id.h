#pragma once
// The id of one runtime: 0 for the writer's, 1, 2, 3 ... for snapshots in
// creation order; never reused while the database lives.

#include <cstdint>

#include <fmt/format.h>

namespace korvex::engine {

struct RuntimeId {
  uint64_t counter = 0;
  friend constexpr bool operator==(RuntimeId, RuntimeId) = default;
};

}  // namespace korvex::engine

template <>
struct fmt::formatter<korvex::engine::RuntimeId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(korvex::engine::RuntimeId id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "RuntimeId {{ counter: {} }}", id.counter);
  }
};
