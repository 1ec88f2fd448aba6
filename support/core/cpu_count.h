#pragma once
// How many processors this process may run on: the processors of its
// affinity mask (`taskset`, a container's CPU set), not every processor of
// the machine. Thread counts chosen by the library start from this.

#include <cstddef>

namespace support {

// 0 when the system tells neither the mask nor the processor count.
size_t available_cpus();

}  // namespace support
