// 200,000 TopicCreated events from a worker thread through the event sink,
// the channel and the reporter onto a pseudo-terminal 120 columns wide, as a
// large HTML build sends them. Counters: events per second (goal at least
// 1,000,000), bar redraws per second and the shortest gap between two
// (goal at most 20 a second, so at least 50 ms), and the longest single send
// of the worker, which must never wait for the console.

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "lumenar/cli/event_sink.h"
#include "lumenar/cli/runner.h"

namespace {

using namespace lumenar;
using Clock = std::chrono::steady_clock;

// The slave side of a pseudo-terminal; counts the bar's redraws (every write
// that starts by returning the cursor) and the shortest gap between two.
class PtyConsole final : public cli::Console {
 public:
  explicit PtyConsole(int fd) : fd_(fd) {}
  void write(std::string_view text) override {
    if (text.starts_with("\r")) {
      const auto now = Clock::now();
      if (draws > 0) min_gap = std::min(min_gap, now - last);
      last = now;
      ++draws;
    }
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  bool is_terminal() const override { return true; }
  std::optional<int> width() const override { return 120; }
  bool colors() const override { return true; }
  uint64_t draws = 0;
  Clock::time_point last{};
  Clock::duration min_gap = std::chrono::hours(1);

 private:
  int fd_;
};

constexpr uint64_t kEvents = 200000;

void BM_TopicEventsToTerminal(benchmark::State& state) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buf[65536];
    while (!done.load()) {
      if (::read(master, buf, sizeof buf) <= 0) break;
    }
  });

  double seconds = 0, worst_send_us = 0, min_gap_ms = 1e9;
  uint64_t gaps = 0, slow_sends = 0;
  for (auto _ : state) {
    PtyConsole console(slave);
    auto [tx, rx] = support::channel::unbounded<docgen::BuildEvent>();
    cli::ChannelEventSink sink(std::move(tx), false, false);
    Clock::duration worst{};
    uint64_t slow = 0;
    const auto start = Clock::now();
    support::Status s = cli::run_worker(
        [&sink, &worst, &slow]() mutable {
          sink.emit(docgen::event::PreparingGenerator{kEvents, true, false});
          for (uint64_t i = 0; i < kEvents; ++i) {
            const auto t = Clock::now();
            sink.emit(docgen::event::TopicCreated{"TCircle.Area", "/out/html/M_ShapeUnit_TCircle_Area.html"});
            const auto took = Clock::now() - t;
            worst = std::max(worst, took);
            if (took > std::chrono::microseconds(100)) ++slow;
          }
          sink.close();
        },
        std::move(rx), cli::ReporterOptions{"Building", 300000, true, false}, console);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!s.ok()) state.SkipWithError("worker failed");
    seconds += elapsed;
    gaps += console.draws - 1;
    slow_sends += slow;
    min_gap_ms = std::min(min_gap_ms, std::chrono::duration<double, std::milli>(console.min_gap).count());
    worst_send_us = std::max(worst_send_us, std::chrono::duration<double, std::micro>(worst).count());
  }
  done.store(true);
  ::close(slave);
  ::close(master);
  drain.join();
  state.counters["events_per_s"] = static_cast<double>(kEvents * state.iterations()) / seconds;
  // Redraw intervals per second, and the shortest interval (at least 50 ms
  // means at most 20 redraws in any second).
  state.counters["redraws_per_s"] = static_cast<double>(gaps) / seconds;
  state.counters["min_redraw_gap_ms"] = min_gap_ms;
  // A send that took long was preempted, not held up by the console: the
  // channel never blocks a sender.
  state.counters["worst_send_us"] = worst_send_us;
  state.counters["sends_over_100us"] = static_cast<double>(slow_sends);
}
BENCHMARK(BM_TopicEventsToTerminal)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
