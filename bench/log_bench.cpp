// Cost of log records to the emitting thread: a record of a target every
// sink switches off (should cost a few nanoseconds and format nothing), a
// record queued for the file writer (well under a microsecond), and a burst
// of a million records, which must never wait for the disk (lines beyond
// the queue are dropped).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "support/log/log.h"
#include "support/log/log_sinks.h"

namespace {

namespace log = support::log;

log::Filter program_filter(log::Level level) {
  log::Filter f(level);
  f.set("korvex_engine", log::Level::Off).set("support::handlebars", log::Level::Off);
  return f;
}

std::shared_ptr<log::FileSink> file_sink(const char* name) {
  const std::string path = std::string("/tmp/") + name + "." + std::to_string(getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::unlink(path.c_str());  // the writer keeps it open; nothing is left behind
  return std::make_shared<log::FileSink>(fd, program_filter(log::Level::Info));
}

void BM_DisabledTarget(benchmark::State& state) {
  log::install({log::make_console_sink(program_filter(log::Level::Info), false), file_sink("log_bench_disabled")});
  uint64_t i = 0;
  for (auto _ : state) {
    log::debug("korvex_engine::runtime", {{"key", i}}, "read {} of {}", i, "memo");
    ++i;
  }
  log::install({});
}
BENCHMARK(BM_DisabledTarget);

void BM_DisabledLevel(benchmark::State& state) {
  log::install({file_sink("log_bench_level")});
  uint64_t i = 0;
  for (auto _ : state) {
    log::trace("lumenar::cli", "token {}", i);
    ++i;
  }
  log::install({});
}
BENCHMARK(BM_DisabledLevel);

void BM_FileSinkRecord(benchmark::State& state) {
  auto sink = file_sink("log_bench_file");
  log::install({sink});
  uint64_t i = 0;
  for (auto _ : state) {
    log::info("lumenar::cli", {{"key", i}}, "Created topic {}", "TFoo.Bar");
    ++i;
  }
  log::install({});
  sink->stop();
  state.counters["dropped"] = static_cast<double>(sink->dropped());
}
BENCHMARK(BM_FileSinkRecord)->Threads(1)->Threads(4);

void BM_BurstOfAMillion(benchmark::State& state) {
  for (auto _ : state) {
    auto sink = file_sink("log_bench_burst");
    log::install({sink});
    int64_t worst = 0;
    int64_t slow = 0;  // over 100 us: only preemption by a busy machine should cause these
    for (int i = 0; i < 1000000; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      log::info("lumenar::cli", "burst line {}", i);
      const int64_t ns = (std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ns);
      slow += ns > 100000;
    }
    log::install({});
    state.PauseTiming();
    sink->stop();
    state.ResumeTiming();
    state.counters["worst_record_ns"] = static_cast<double>(worst);
    state.counters["records_over_100us"] = static_cast<double>(slow);
    state.counters["dropped"] = static_cast<double>(sink->dropped());
  }
}
BENCHMARK(BM_BurstOfAMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
