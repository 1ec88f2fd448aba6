#pragma once
// A futex word to sleep on and wake: the waker pays a system call only when
// a sleeper said it sleeps, and a sleeper can give up after a while without
// a clock of its own.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace support::channel {

// Sleeps while `word` still holds `seen`, at most `timeout` when given.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* timeout = nullptr) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}

inline void futex_wake(std::atomic<std::uint32_t>& word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace support::channel
