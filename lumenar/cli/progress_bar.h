#pragma once
// One progress bar on the last line of a terminal, with lines printed above
// it: "[00:01:02] Building [=========>                ] message". Redrawn at
// most 20 times a second: position and message changes are drawn by the
// next `tick` (or line printed) that the rate allows.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lumenar/cli/console.h"

namespace lumenar::cli {

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kCells = 26;
  static constexpr std::chrono::milliseconds kRedrawInterval{50};
  // From this many columns on, the bar shows its message.
  static constexpr int kMessageWidth = 81;

  // Draws at once at position 0. The message part is chosen now, by the
  // console's width; no clock means the steady clock.
  ProgressBar(Console& console, uint64_t length, std::string prefix, Clock clock = {});

  void inc(uint64_t delta);
  void set_message(std::string_view message);
  // Writes `line` and a line end above the bar.
  void println(std::string_view line);
  // Takes the bar off the console for good; later lines print plainly.
  void finish_and_clear();
  // Leaves an unfinished bar as it stands now and ends its line, so that
  // whatever is written next starts on a line of its own.
  void abandon();
  // Redraws when something changed or the elapsed seconds moved on.
  void tick();

  uint64_t position() const { return position_; }
  uint64_t length() const { return length_; }
  bool finished() const { return finished_; }
  bool shows_message() const { return show_message_; }
  uint64_t redraws() const { return redraws_; }

  // The bar's line as drawn at `now` (no line end).
  std::string render(std::chrono::steady_clock::time_point now) const;

 private:
  void draw(std::string_view before);

  Console& console_;
  Clock clock_;
  uint64_t length_;
  uint64_t position_ = 0;
  std::string prefix_;
  std::string message_;
  bool show_message_;
  bool finished_ = false;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  int64_t last_second_ = -1;
  uint64_t redraws_ = 0;
};

// "HH:MM:SS" (hours as many digits as needed, at least two).
std::string elapsed_precise(std::chrono::steady_clock::duration elapsed);

}  // namespace lumenar::cli
