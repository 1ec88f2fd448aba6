/*
 * Wraps a 32-bit number in a separate type per Tag, so ids of different tags cannot be mixed or
 * compared by accident, and hashes it for unordered containers.
 */
#pragma once
// Strong 32-bit record ids: slot index plus one, so 0 means "none".

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace support {

inline constexpr uint32_t kMaxRecords = 0xFFFFFF00u;

template <class Tag>
struct Id {
  uint32_t value = 0;

  constexpr Id() = default;
  constexpr explicit Id(uint32_t v) : value(v) {}

  static constexpr Id from_index(size_t index) { return Id(static_cast<uint32_t>(index + 1)); }
  // Call only on an id that is not none: for 0 the subtraction wraps to 4294967295.
  constexpr size_t index() const { return value - 1; }
  constexpr bool is_none() const { return value == 0; }
  constexpr explicit operator bool() const { return value != 0; }

  friend constexpr auto operator<=>(Id, Id) = default;
  friend constexpr bool operator==(Id, Id) = default;
};

}  // namespace support

template <class Tag>
struct std::hash<support::Id<Tag>> {
  size_t operator()(support::Id<Tag> id) const noexcept { return std::hash<uint32_t>{}(id.value); }
};
