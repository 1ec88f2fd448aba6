#pragma once
// The engine's untyped record id and its checked constructors. Every key type
// of the database wraps one of these; conversion is the identity on the bits.

#include <cstdint>

#include "support/core/id.h"

namespace korvex::engine {

struct AnyRecord;
using Id = support::Id<AnyRecord>;

// The largest id value is MAX_U32; index MAX_U32 itself is refused.
inline constexpr uint32_t kMaxU32 = 0xFFFFFF00u;

// Index to id (index + 1); panics with the fixed assertion text when the
// index is at or above the bound.
Id id_from_u32_checked(uint64_t index);

inline constexpr uint32_t id_index(Id id) { return id.value - 1; }

// Key of singletons and key-less queries: the id of index 0.
inline constexpr Id singleton_id() { return Id(1); }

// Checks that `id` is the singleton id (index 0).
void id_to_u32_checked(Id id);

template <class Tag>
constexpr Id as_id(support::Id<Tag> typed) {
  return Id(typed.value);
}
template <class Key>
constexpr Key from_id(Id id) {
  return Key(id.value);
}

}  // namespace korvex::engine
