/*
 * Implements the disposables that undo registrations: one by index at most once, one that does
 * nothing, one around a procedure.
 */
#include "extension/tessel/disposing.h"

#include <exception>

#include "extension/base/log.h"

namespace extension::tessel {

TNotifierDisposer::~TNotifierDisposer() {
  try {
    Dispose();
  } catch (const std::exception& e) {
    // A destructor raises nothing; the failed removal is only logged.
    base::LogError("Tessel.Notifiers", e, "Removing a notifier failed");
  }
}

void TNotifierDisposer::Dispose() {
  if (index_ == -1) return;
  const TNotifierIndex index = index_;
  // Cleared before the call, so a nested or later Dispose finds -1 and returns.
  index_ = -1;
  if (proc_) proc_(index);
}

IDisposablePtr EmptyDisposable() {
  // One object for all callers, so comparing pointers tells whether something is registered.
  static const IDisposablePtr empty = std::make_shared<TEmptyDisposable>();
  return empty;
}

IDisposablePtr MakeDisposable(std::function<void()> proc) {
  return std::make_shared<TDelegatedDisposable>(std::move(proc));
}

}  // namespace extension::tessel
