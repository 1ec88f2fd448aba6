#include "lumenar/cli/progress_bar.h"

#include <thread>

#include <fmt/format.h>

#include "lumenar/cli/styles.h"

namespace lumenar::cli {
namespace {

constexpr std::string_view kClearLine = "\r\x1b[2K";

// Code points of valid UTF-8, bytes otherwise: close enough to columns for
// deciding where to cut.
size_t columns(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first `cols` columns of `s`, never cutting a UTF-8 sequence.
std::string_view head(std::string_view s, size_t cols) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == cols) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// A message comes from source files (topic titles): no control character
// may reach the terminal, where it could move the cursor or worse.
std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  return out;
}

}  // namespace

std::string elapsed_precise(std::chrono::steady_clock::duration elapsed) {
  const int64_t s = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

ProgressBar::ProgressBar(Console& console, uint64_t length, std::string prefix, Clock clock)
    : console_(console),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      length_(length),
      prefix_(std::move(prefix)) {
  const std::optional<int> width = console_.width();
  show_message_ = width && *width >= kMessageWidth;
  start_ = clock_();
  draw("");
}

std::string ProgressBar::render(std::chrono::steady_clock::time_point now) const {
  const uint64_t filled =
      length_ == 0 ? kCells : static_cast<uint64_t>(static_cast<double>(std::min(position_, length_)) /
                                                    static_cast<double>(length_) * kCells);
  std::string bar(static_cast<size_t>(filled), '=');
  if (filled < kCells) {
    bar += '>';
    bar.append(static_cast<size_t>(kCells - 1 - static_cast<int>(filled)), ' ');
  }
  const std::string elapsed = elapsed_precise(now - start_);
  std::string line = fmt::format("[{}] {} [{}]", elapsed, paint(console_.colors(), kLabelStyle, prefix_), bar);
  if (show_message_ && !message_.empty()) {
    const size_t fixed = elapsed.size() + columns(prefix_) + kCells + 6;
    const std::optional<int> width = console_.width();
    // One column short of the edge, so that no terminal wraps the line.
    const size_t room = width && static_cast<size_t>(*width) > fixed + 2 ? static_cast<size_t>(*width) - fixed - 2 : 0;
    if (room > 0) {
      line += ' ';
      line += printable(head(message_, room));
    }
  }
  return line;
}

void ProgressBar::draw(std::string_view before) {
  const auto now = clock_();
  std::string out(kClearLine);
  out += before;
  if (!finished_) {
    out += render(now);
    last_draw_ = now;
    last_second_ = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    dirty_ = false;
    ++redraws_;
  }
  console_.write(out);
}

void ProgressBar::inc(uint64_t delta) {
  if (finished_ || delta == 0) return;
  position_ = std::min(length_, position_ + delta);
  dirty_ = true;
}

void ProgressBar::set_message(std::string_view message) {
  if (finished_) return;
  message_.assign(message);
  dirty_ = true;
}

void ProgressBar::println(std::string_view line) {
  std::string text(line);
  text += '\n';
  if (finished_) {
    console_.write(text);
    return;
  }
  // The bar comes back below the line now, or with the next redraw.
  if (clock_() - last_draw_ >= kRedrawInterval) {
    draw(text);
  } else {
    console_.write(std::string(kClearLine) + text);
    dirty_ = true;
  }
}

void ProgressBar::finish_and_clear() {
  if (finished_) return;
  finished_ = true;
  console_.write(kClearLine);
}

void ProgressBar::abandon() {
  if (finished_) return;
  if (dirty_) {
    // Shows the last state, still no sooner than the rate allows.
    const auto wait = kRedrawInterval - (clock_() - last_draw_);
    if (wait > std::chrono::steady_clock::duration::zero() && wait <= kRedrawInterval)
      std::this_thread::sleep_for(wait);
    draw("");
  }
  finished_ = true;
  console_.write("\n");
}

void ProgressBar::tick() {
  if (finished_) return;
  const auto now = clock_();
  if (now - last_draw_ < kRedrawInterval) return;
  const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  if (dirty_ || second != last_second_) draw("");
}

}  // namespace lumenar::cli
