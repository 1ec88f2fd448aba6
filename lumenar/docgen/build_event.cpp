/*
 * Turns build events into the short texts a user sees. BuildEvent::fmt visits the event variant
 * and takes one branch per type, and each branch returns a labelled line or a diagnostic, with
 * durations, sizes and paths formatted by the helpers above it. The one piece of shared state is
 * an atomic colour flag, read when fmt is called without an argument, so a change affects later
 * calls only. The output-action test relies on the order of the variant's alternatives.
 */
#include "lumenar/docgen/build_event.h"

#include <atomic>

#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace lumenar::docgen {

namespace {

// Relaxed order is enough because no other data is published through this flag.
std::atomic<bool> g_colors{false};

// Paths pass through here before entering a message; names, labels and free text go in unchanged.
std::string display(const std::string& path) { return support::utf8::to_valid_lossy(path); }

// Compares byte ranges instead of using the locale, so bytes of multi-byte UTF-8 characters stay
// untouched.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Nanoseconds are counted unsigned so that the largest durations cannot
// overflow in the sums below; a negative duration counts as none.
uint64_t nanos(Duration d) { return d.count() < 0 ? 0 : static_cast<uint64_t>(d.count()); }

constexpr uint64_t kSecond = 1'000'000'000;

struct Unit {
  uint64_t nanos;
  std::string_view name;
};
// Must stay sorted from largest to smallest and end with the second: duration_text takes the first
// match and reads the next entry as the smaller unit.
constexpr Unit kUnits[] = {
    {365 * 24 * 3600 * kSecond, "year"}, {7 * 24 * 3600 * kSecond, "week"}, {24 * 3600 * kSecond, "day"},
    {3600 * kSecond, "hour"},            {60 * kSecond, "minute"},           {kSecond, "second"},
};

// Label comes first here but second in Line; both are strings, so a swap would still compile.
EventText line(std::string label, std::string message) {
  return EventText{EventText::Line{std::move(message), std::move(label)}};
}

EventText diagnostic(EventLevel level, const std::string& text) {
  return EventText{EventText::Diagnostic{text, level}};
}

}  // namespace

void set_event_colors(bool enabled) { g_colors.store(enabled, std::memory_order_relaxed); }
bool event_colors() { return g_colors.load(std::memory_order_relaxed); }

std::string duration_text(Duration d) {
  const uint64_t n = nanos(d);
  size_t unit = std::size(kUnits) - 1;  // second
  for (size_t i = 0; i + 1 < std::size(kUnits); ++i) {
    // duration + half the next smaller unit >= one and a half of this unit
    const uint64_t threshold = kUnits[i].nanos + kUnits[i].nanos / 2 - kUnits[i + 1].nanos / 2;
    // For minutes the threshold is 60 + 30 - 0.5 = 89.5 s: 89 s stays "89 seconds", while 89.5 s
    // becomes minutes.
    if (n >= threshold) {
      unit = i;
      break;
    }
  }
  const uint64_t u = kUnits[unit].nanos;
  uint64_t count = n / u + (n % u * 2 >= u ? 1 : 0);  // halves away from zero
  // At 89.5 s the rounded count is 1 minute, which is raised to 2; seconds are exempt, so "1
  // second" can appear.
  if (unit + 1 < std::size(kUnits) && count < 2) count = 2;
  return fmt::format("{} {}{}", count, kUnits[unit].name, count == 1 ? "" : "s");
}

std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::string_view kNames[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t divisions = 1;
  // 1572864 bytes start as 1536 KiB and are divided once more, giving "1.50 MiB"; the bound on
  // divisions keeps the name index in range.
  while (value >= 1024.0 && divisions < std::size(kNames)) {
    value /= 1024.0;
    ++divisions;
  }
  return fmt::format("{:.2f} {}", value, kNames[divisions - 1]);
}

const std::string& EventText::message() const {
  // The explicit reference return type avoids a copy, which would leave the caller with a dangling
  // reference.
  return std::visit([](const auto& v) -> const std::string& { return v.message; }, value);
}

std::string event_level_label(const EventText& text) {
  if (const auto* d = std::get_if<EventText::Diagnostic>(&text.value)) {
    switch (d->level) {
      case EventLevel::Info: return "Info:";
      case EventLevel::Warning: return "Warning:";
      case EventLevel::Error: return "Error:";
    }
  }
  // Reached only by a Line as long as the switch returns for each level; a diagnostic getting here
  // would make std::get throw.
  return std::get<EventText::Line>(text.value).label;
}

EventText BuildEvent::fmt() const { return fmt(event_colors()); }

EventText BuildEvent::fmt(bool color) const {
  return std::visit(
      [&](const auto& e) -> EventText {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, event::Started>) {
          return line(e.label, display(e.path));
        } else if constexpr (std::is_same_v<T, event::Finished>) {
          return line("Finished", ::fmt::format("{} '{}' in {}", lower_ascii(e.label), e.name, duration_text(e.elapsed)));
        } else if constexpr (std::is_same_v<T, event::AnalyzingProjects>) {
          return line("Analyzing", ::fmt::format("{} projects", e.projects));
        } else if constexpr (std::is_same_v<T, event::ParsingProject>) {
          const std::string path = ::fmt::format(" ({})", display(e.path));
          // With colour the escape codes are part of the message, so its length exceeds the
          // visible width.
          return line("Parsing", color ? ::fmt::format("{}\x1b[38;5;242m{}\x1b[0m", e.name, path) : e.name + path);
        } else if constexpr (std::is_same_v<T, event::AnalysisDone>) {
          // Below one second the milliseconds are truncated, so 999.9 ms shows as "999 ms", and a
          // negative duration as "0 ms".
          const std::string elapsed = e.elapsed < std::chrono::seconds(1)
                                          ? ::fmt::format("{} ms", nanos(e.elapsed) / 1'000'000)
                                          : duration_text(e.elapsed);
          return line("Analyzed", ::fmt::format("{} projects ({} units) in {}", e.projects, e.units, elapsed));
        } else if constexpr (std::is_same_v<T, event::PreparingGenerator>) {
          return line("Preparing", "documentation generator");
        } else if constexpr (std::is_same_v<T, event::CompilingHtml>) {
          return line("Compiling", "HTML documentation");
        } else if constexpr (std::is_same_v<T, event::TopicCreated>) {
          return line("Created", ::fmt::format("topic {}", display(e.path)));
        } else if constexpr (std::is_same_v<T, event::HtmlCreated>) {
          return line("Created",
                      ::fmt::format("{} ({} topics) in {}", display(e.path), e.topics, duration_text(e.elapsed)));
        } else if constexpr (std::is_same_v<T, event::CompilingChm>) {
          return line("Compiling", "CHM documentation");
        } else if constexpr (std::is_same_v<T, event::ChmProjectFileCreated>) {
          return line("Created", ::fmt::format("CHM project file {}", display(e.path)));
        } else if constexpr (std::is_same_v<T, event::ChmContentsFileCreated>) {
          return line("Created", ::fmt::format("CHM contents file {}", display(e.path)));
        } else if constexpr (std::is_same_v<T, event::Message>) {
          return line("", e.text);
        } else if constexpr (std::is_same_v<T, event::ChmCreated>) {
          return line("Created", ::fmt::format("{} ({}) in {}", display(e.path), size_text(e.size),
                                               duration_text(e.elapsed)));
        } else if constexpr (std::is_same_v<T, event::Info>) {
          return diagnostic(EventLevel::Info, e.text);
        } else if constexpr (std::is_same_v<T, event::Warning>) {
          return diagnostic(EventLevel::Warning, e.text);
        } else {
          // Makes a new event type without its own branch fail to compile instead of passing as an
          // error.
          static_assert(std::is_same_v<T, event::Error>);
          return diagnostic(EventLevel::Error, e.text);
        }
      },
      data);
}

bool BuildEvent::is_output_action() const {
  const size_t k = kind();
  // Bit k stands for kind k, so reordering the variant means changing the mask. Kind 6 shifts it
  // to 0xFF, low bit set; kind 5 to 0x1FE, low bit clear.
  return k <= 13 && ((0x3FC3u >> k) & 1u) != 0;
}

// Info is left out, although fmt gives it the diagnostic form too.
bool BuildEvent::is_diagnostic() const {
  return std::holds_alternative<event::Warning>(data) || std::holds_alternative<event::Error>(data);
}

}  // namespace lumenar::docgen
