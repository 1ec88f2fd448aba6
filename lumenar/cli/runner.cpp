#include "lumenar/cli/runner.h"

#include <pthread.h>

#include <exception>

#include "lumenar/cli/panic_report.h"
#include "support/error/panic.h"

namespace lumenar::cli {
namespace {

struct WorkerState {
  std::function<void()> body;
  bool panicked = false;
};

void* worker_main(void* arg) {
  auto* state = static_cast<WorkerState*>(arg);
  try {
    state->body();
  } catch (...) {
    panic_report(std::current_exception(), support::SourceLocation::current());
    state->panicked = true;
  }
  // Whatever the body still holds (its event sink) goes now, at the latest.
  try {
    state->body = nullptr;
  } catch (...) {
    panic_report(std::current_exception(), support::SourceLocation::current());
    state->panicked = true;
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
    if (reporter.bar()) {
      docgen::BuildEvent event{docgen::event::CompilingHtml{}};
      while (true) {
        const support::channel::RecvStatus got = events.recv_for(ProgressBar::kRedrawInterval, event);
        if (got == support::channel::RecvStatus::Disconnected) break;
        if (got == support::channel::RecvStatus::Ok) reporter.handle(std::move(event));
        reporter.tick();
      }
    } else {
      while (std::optional<docgen::BuildEvent> event = events.recv()) reporter.handle(std::move(*event));
    }
    pthread_join(thread, nullptr);
  }
  if (state.panicked) return support::Error("Any { .. }");
  return {};
}

}  // namespace lumenar::cli
