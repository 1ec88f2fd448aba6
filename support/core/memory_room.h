#pragma once
// How many more bytes this process can take from the system before an
// allocation fails: the room left under its address-space and data limits
// and the memory the system still has available, whichever is least. For
// readers of outside input that must refuse a large piece before they
// allocate for it, instead of ending the process when the allocation fails.

#include <cstdint>
#include <optional>

namespace support {

// None when nothing bounds the process (no limit set and the system's
// memory cannot be read).
std::optional<std::uint64_t> memory_room();

}  // namespace support
