#include "support/core/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace support {
namespace {

// The process's address space and data segment in bytes, from
// /proc/self/statm (pages: size, resident, shared, text, lib, data, dirty).
bool own_usage(std::uint64_t& size, std::uint64_t& data) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return false;
  unsigned long long pages[7] = {};
  const int n = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                            &pages[5]);
  std::fclose(f);
  if (n != 6) return false;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  size = pages[0] * page;
  data = pages[5] * page;
  return true;
}

// MemAvailable of /proc/meminfo in bytes.
std::optional<std::uint64_t> system_available() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return std::nullopt;
  char line[256];
  std::optional<std::uint64_t> found;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      found = std::uint64_t{kib} * 1024;
      break;
    }
  }
  std::fclose(f);
  return found;
}

void lower(std::optional<std::uint64_t>& room, std::uint64_t bound) { room = room ? std::min(*room, bound) : bound; }

// The room under one resource limit, given what the process uses of it.
void under_limit(std::optional<std::uint64_t>& room, int resource, std::uint64_t used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  lower(room, cap > used ? cap - used : 0);
}

}  // namespace

std::optional<std::uint64_t> memory_room() {
  std::optional<std::uint64_t> room = system_available();
  std::uint64_t size = 0, data = 0;
  if (own_usage(size, data)) {
    under_limit(room, RLIMIT_AS, size);
    under_limit(room, RLIMIT_DATA, data);
  }
  return room;
}

}  // namespace support
