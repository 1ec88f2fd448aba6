/*
 * Lets fmt print an id by its stored value, so the id of index 2 shows 3.
 */
#pragma once
// Debug form of ids: "Id { value: 3 }".

#include <fmt/format.h>

#include "support/core/id.h"

template <class Tag>
struct fmt::formatter<support::Id<Tag>> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(support::Id<Tag> id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "Id {{ value: {} }}", id.value);
  }
};
