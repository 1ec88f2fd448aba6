#pragma once
// Where `build` and `check` draw their progress: standard error, with what
// is known about it (a terminal or not, its width, whether to colour).

#include <optional>
#include <string>
#include <string_view>

namespace lumenar::cli {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  // Bars and progress lines are drawn only on a terminal.
  virtual bool is_terminal() const = 0;
  // Columns, when known.
  virtual std::optional<int> width() const = 0;
  virtual bool colors() const = 0;
};

// Standard error. Its width is its own (the bar is drawn there, whatever
// standard output is); colours on a terminal that shows them (TERM not
// "dumb") unless NO_COLOR is set and non-empty.
class StderrConsole final : public Console {
 public:
  StderrConsole();
  void write(std::string_view text) override;
  bool is_terminal() const override { return terminal_; }
  std::optional<int> width() const override;
  bool colors() const override { return colors_; }

 private:
  bool terminal_;
  bool colors_;
};

// A console held in memory, for tests.
class StringConsole final : public Console {
 public:
  StringConsole(bool terminal, std::optional<int> width, bool colors)
      : terminal_(terminal), width_(width), colors_(colors) {}
  void write(std::string_view text) override { text_ += text; }
  bool is_terminal() const override { return terminal_; }
  std::optional<int> width() const override { return width_; }
  bool colors() const override { return colors_; }
  const std::string& text() const { return text_; }

 private:
  bool terminal_;
  std::optional<int> width_;
  bool colors_;
  std::string text_;
};

// Whether colours are wanted on a terminal: NO_COLOR unset or empty.
bool no_color_requested();

}  // namespace lumenar::cli
