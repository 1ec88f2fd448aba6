#pragma once
// One worker thread does a build's or check's work while this thread draws
// its events, until the worker gives up the channel's sending side; then the
// worker is joined and its result returned.

#include <functional>
#include <optional>
#include <string>

#include "lumenar/cli/console.h"
#include "lumenar/cli/event_sink.h"
#include "lumenar/cli/reporter.h"
#include "support/error/error.h"

namespace lumenar::cli {

// The worker's stack: queries recurse as deep as the source nests.
inline constexpr size_t kWorkerStackSize = size_t{256} << 20;

// Runs `body` on the worker thread and feeds `events` to a Reporter made
// from `options`. `body` (and whatever it holds, such as the sink) is
// destroyed on the worker thread when it returns. What unwinds out of the
// worker (a panic, a cycle of queries) is reported and gives an error of its
// own text (report_unwound).
// When no thread can be started this panics with "failed to spawn thread".
support::Status run_worker(std::function<void()> body, EventReceiver events, ReporterOptions options,
                           Console& console);

template <class T>
support::Result<T> run_with_reporter(std::function<support::Result<T>()> body, EventReceiver events,
                                     ReporterOptions options, Console& console) {
  std::optional<support::Result<T>> result;
  support::Status ran = run_worker([&result, body = std::move(body)]() mutable { result.emplace(body()); },
                                   std::move(events), std::move(options), console);
  if (!ran.ok()) return std::move(ran).error();
  return std::move(*result);
}

}  // namespace lumenar::cli
