/*
 * Turns Ctrl-C into a flag that running work can poll. install_ctrlc_handler() keeps a share of
 * the flag, publishes its raw pointer through an atomic, and only then registers the handler, so
 * the first signal handled already finds a flag to set.
 */
#include "lumenar/cli/cancel.h"

#include <signal.h>

#include <cerrno>
#include <mutex>

#include "platform/fs/file_system.h"
#include "support/log/log.h"

namespace lumenar::cli {
namespace {

// The handler may only touch lock-free atomics.
std::atomic<std::atomic<bool>*> g_flag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void on_interrupt(int) {
  if (std::atomic<bool>* flag = g_flag.load()) flag->store(true);
}

}  // namespace

CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

void install_ctrlc_handler(CancelFlag flag) {
  // Kept alive until the process ends, since the handler stays installed.
  static std::mutex mutex;
  static CancelFlag kept;
  {
    std::lock_guard lock(mutex);
    kept = flag;
    g_flag.store(kept.get());
  }
  struct sigaction action{};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0)
    support::log::error("lumenar::cli", "Failed to set Ctrl-C handler: {}", platform::fs::os_error_text(errno));
}

}  // namespace lumenar::cli
