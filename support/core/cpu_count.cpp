/*
 * Counts the processors in the calling thread's affinity mask, falling back to the standard
 * library's figure when that fails.
 */
#include "support/core/cpu_count.h"

#include <sched.h>

#include <thread>

namespace support {

size_t available_cpus() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace support
