#pragma once
// What a documentation build or check tells its user: progress steps,
// created files and problems in documentation comments, as plain values
// handed to a Reporter from any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace lumenar::docgen {

using Duration = std::chrono::nanoseconds;

namespace event {
struct Started {
  std::string label;  // "Building", "Checking"
  std::string path;
};
struct Finished {
  std::string label;
  std::string name;
  Duration elapsed{};
};
struct AnalyzingProjects {
  size_t projects = 0;
};
struct ParsingProject {
  std::string name;
  std::string path;
};
struct AnalysisDone {
  size_t projects = 0;
  size_t units = 0;
  Duration elapsed{};
};
struct PreparingGenerator {
  size_t topics = 0;
  bool html = false;
  bool chm = false;
};
struct CompilingHtml {};
struct TopicCreated {
  std::string title;
  std::string path;
};
struct HtmlCreated {
  std::string path;
  Duration elapsed{};
  size_t topics = 0;
};
struct CompilingChm {};
struct ChmProjectFileCreated {
  std::string path;
};
struct ChmContentsFileCreated {
  std::string path;
};
struct Message {
  std::string text;
};
struct ChmCreated {
  std::string compiler;
  std::string project_file;
  std::string path;
  Duration elapsed{};
  uint64_t size = 0;  // 0 in a dry run
};
struct Info {
  std::string text;
};
struct Warning {
  std::string text;
};
struct Error {
  std::string text;
};
}  // namespace event

enum class EventLevel : uint8_t { Info, Warning, Error };

// The text form of an event: a labelled line, or a diagnostic whose label is
// its level.
struct EventText {
  struct Line {
    std::string message;
    std::string label;
    bool operator==(const Line&) const = default;
  };
  struct Diagnostic {
    std::string message;
    EventLevel level = EventLevel::Info;
    bool operator==(const Diagnostic&) const = default;
  };
  std::variant<Line, Diagnostic> value;

  const std::string& message() const;
  bool operator==(const EventText&) const = default;
};

// "Info:", "Warning:" or "Error:" for a diagnostic, otherwise the line's label.
std::string event_level_label(const EventText& text);

struct BuildEvent {
  // Index = kind number.
  using Data = std::variant<event::Started, event::Finished, event::AnalyzingProjects, event::ParsingProject,
                            event::AnalysisDone, event::PreparingGenerator, event::CompilingHtml,
                            event::TopicCreated, event::HtmlCreated, event::CompilingChm,
                            event::ChmProjectFileCreated, event::ChmContentsFileCreated, event::Message,
                            event::ChmCreated, event::Info, event::Warning, event::Error>;
  Data data;

  template <class T>
    requires std::is_constructible_v<Data, T&&>
  BuildEvent(T&& e) : data(std::forward<T>(e)) {}  // NOLINT: events convert implicitly

  size_t kind() const { return data.index(); }

  // The text form; the grey path of ParsingProject only with `color`.
  EventText fmt(bool color) const;
  // The same with the console's colour setting (set_event_colors).
  EventText fmt() const;
  // Kinds 0, 1 and 6 to 13: what a dry run marks as not really done.
  bool is_output_action() const;
  // Warning and Error: shown even in quiet mode.
  bool is_diagnostic() const;
};

// Whether fmt() colours; off until the front end turns it on.
void set_event_colors(bool enabled);
bool event_colors();

// "2 seconds", "1 minute", "52 weeks": the duration in the largest fitting
// unit, rounded, with the count at least 2 for every unit but seconds.
std::string duration_text(Duration d);
// "512 B", "1.50 MiB".
std::string size_text(uint64_t bytes);

}  // namespace lumenar::docgen
