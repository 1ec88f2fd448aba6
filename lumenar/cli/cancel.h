#pragma once
// The cancellation flag of a build or check, and the Ctrl-C handler that
// sets it.

#include <atomic>
#include <memory>

namespace lumenar::cli {

// Shared by the command, its worker and the interrupt handler; goes from
// false to true only.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

CancelFlag make_cancel_flag();

// From now on SIGINT stores true into `flag` instead of ending the process
// (every further SIGINT again). The flag is kept for the rest of the process.
// When the handler cannot be set, an error record "Failed to set Ctrl-C
// handler: {}" and the process keeps the default.
void install_ctrlc_handler(CancelFlag flag);

}  // namespace lumenar::cli
