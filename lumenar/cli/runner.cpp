#include "lumenar/cli/runner.h"

#include <pthread.h>

#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "lumenar/cli/panic_report.h"

namespace lumenar::cli {
namespace {

constexpr std::chrono::milliseconds kBatchRest{2};

struct WorkerState {
  std::function<void()> body;
  std::optional<std::string> failure;  // what unwound out of the body
};

void* worker_main(void* arg) {
  auto* state = static_cast<WorkerState*>(arg);
  try {
    state->body();
  } catch (...) {
    state->failure = report_unwound(std::current_exception());
  }
  // Whatever the body still holds (its event sink) goes now, at the latest.
  try {
    state->body = nullptr;
  } catch (...) {
    std::string text = report_unwound(std::current_exception());
    if (!state->failure) state->failure = std::move(text);
  }
  return nullptr;
}

}  // namespace

support::Status run_worker(std::function<void()> body, EventReceiver events, ReporterOptions options,
                           Console& console) {
  WorkerState state{std::move(body)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackSize);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, worker_main, &state);
  pthread_attr_destroy(&attr);
  if (rc != 0) support::panic("failed to spawn thread");

  {
    Reporter reporter(console, std::move(options));
    // Whatever queued up is taken at once; the bar redraws between batches
    // and at least every redraw interval, so its clock runs. After a batch
    // the loop rests a moment instead of waiting at once: a sender that finds
    // nobody waiting need not wake anybody, which keeps sending cheap.
    std::deque<docgen::BuildEvent> batch;
    while (events.recv_all_for(ProgressBar::kRedrawInterval, batch) != support::channel::RecvStatus::Disconnected) {
      for (docgen::BuildEvent& event : batch) reporter.handle(std::move(event));
      batch.clear();
      reporter.tick();
      std::this_thread::sleep_for(kBatchRest);
    }
    pthread_join(thread, nullptr);
  }
  if (state.failure) return support::Error(std::move(*state.failure));
  return {};
}

}  // namespace lumenar::cli
