#pragma once
// The console side of `build` and `check`: turns each build event into bar
// progress and lines. With a bar (a terminal, neither -q nor -v): labelled
// progress lines above a progress bar. Otherwise warnings and errors, one
// plain line each, and, when only the terminal is missing (neither -q nor
// -v), the lines of what was created and of the end of the run.

#include <cstdint>
#include <memory>
#include <string>

#include "lumenar/cli/console.h"
#include "lumenar/cli/progress_bar.h"
#include "lumenar/docgen/build_event.h"

namespace lumenar::cli {

// Spreads a share of bar ticks over a phase's announced steps, so that the
// phase's steps add up to exactly its share.
struct StepCounter {
  bool active = false;
  uint64_t quotient = 0;
  uint64_t remainder = 0;
  uint64_t count = 0;
  uint64_t done = 0;

  // Replaces any earlier setting; returns the ticks to add at once: the whole
  // share for an active phase of no steps (there is no share per step), else 0.
  uint64_t setup(uint64_t share, uint64_t steps, bool active_now);
  // The ticks one step advances; 0 when inactive or past the announced count.
  uint64_t step();
};

// The bar's ticks per phase; a command's total is the sum of the phases it runs.
inline constexpr uint64_t kAnalysisTicks = 100000;
inline constexpr uint64_t kHtmlTicks = 200000;
inline constexpr uint64_t kChmTicks = 600000;

struct ReporterOptions {
  std::string prefix;  // "Building", "Checking"
  uint64_t total = kAnalysisTicks;
  bool show_bar = true;
  bool dry_run = false;
};

class Reporter {
 public:
  // The bar exists only when asked for and the console is a terminal.
  Reporter(Console& console, ReporterOptions options, ProgressBar::Clock clock = {});
  // An unfinished bar stays as last drawn, its line ended.
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void handle(docgen::BuildEvent event);
  // Lets the bar redraw its clock and anything held back by the rate limit.
  void tick();

  const ProgressBar* bar() const { return bar_.get(); }

 private:
  std::string labelled_line(const docgen::BuildEvent& event, std::string_view style) const;
  void labelled(const docgen::BuildEvent& event, std::string_view style);
  void print(std::string_view line);
  void warning(const std::string& message);

  Console& console_;
  bool colors_;
  bool dry_run_;
  bool plain_outcomes_;  // a bar was wanted but the console is no terminal
  StepCounter analysis_;
  StepCounter html_topics_;
  StepCounter chm_;
  std::unique_ptr<ProgressBar> bar_;
  bool last_was_warning_ = false;
};

}  // namespace lumenar::cli
