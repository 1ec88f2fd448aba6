/*
 * Moves a source through its states and creates its wait handle on demand, using atomics instead
 * of a lock. GetWaitHandle installs the handle and then reads the state, while Cancel changes the
 * state and then reads the handle, so at least one of them sees the other's step and signals. Both
 * may signal, which does no harm to a manual-reset event.
 */
#include "extension/base/cancellation.h"

namespace extension::base {

TCancellationTokenSource::~TCancellationTokenSource() { delete FWaitHandle.load(); }

const std::shared_ptr<ICancellationTokenSource>& TCancellationTokenSource::Never() {
  static const std::shared_ptr<ICancellationTokenSource> never = std::make_shared<TCancellationTokenSource>(false);
  return never;
}

TManualResetEvent& TCancellationTokenSource::GetWaitHandle() {
  TManualResetEvent* handle = FWaitHandle.load();
  if (handle == nullptr) {
    auto* fresh = new TManualResetEvent(false);
    if (FWaitHandle.compare_exchange_strong(handle, fresh)) {
      handle = fresh;
    } else {
      delete fresh;  // another thread installed one first; `handle` holds it
    }
  }
  // Cancel may have looked for the handle before it was installed.
  if (GetIsCancellationRequested()) handle->SetEvent();
  return *handle;
}

void TCancellationTokenSource::Cancel() {
  int state = FState.load();
  if (state == csCancelling || state == csCancelled || state == csNever) return;
  int expected = csActive;
  // Only one of several concurrent calls wins this exchange.
  if (FState.compare_exchange_strong(expected, csCancelling)) FState.exchange(csCancelled);
  if (GetIsCancellationRequested()) {
    if (TManualResetEvent* handle = FWaitHandle.load()) handle->SetEvent();
  }
}

}  // namespace extension::base
