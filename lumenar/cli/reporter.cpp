/*
 * Draws build events on the console, either around a live progress bar or, without one, as a few
 * plain lines. handle() is the entry: it picks the path by whether bar_ exists, and on the bar
 * path turns an event into ticks, a bar message or printed lines. Three StepCounters hold the tick
 * arithmetic of the phases, so the event announcing a phase has to come before its step events,
 * which otherwise advance nothing. last_was_warning_ carries the spacing from one event to the
 * next.
 */
#include "lumenar/cli/reporter.h"

#include <fmt/format.h>

#include "lumenar/cli/styles.h"

namespace lumenar::cli {

namespace ev = docgen::event;

uint64_t StepCounter::setup(uint64_t share, uint64_t steps, bool active_now) {
  active = active_now;
  count = steps;
  done = 0;
  if (steps == 0) {
    quotient = 0;
    remainder = 0;
    return active_now ? share : 0;
  }
  // The remainder is handed out one tick each to the first steps: 100000 over 3 gives quotient
  // 33333 and remainder 1, so the steps return 33334, 33333 and 33333.
  quotient = share / steps;
  remainder = share % steps;
  return 0;
}

uint64_t StepCounter::step() {
  if (!active || done >= count) return 0;
  // Counted before the comparison below, so the first step sees done == 1 and a remainder of 1
  // reaches exactly one step.
  ++done;
  return quotient + (done <= remainder ? 1 : 0);
}

Reporter::Reporter(Console& console, ReporterOptions options, ProgressBar::Clock clock)
    : console_(console),
      colors_(console.colors()),
      dry_run_(options.dry_run),
      plain_outcomes_(options.show_bar && !console.is_terminal()) {
  if (options.show_bar && console.is_terminal())
    bar_ = std::make_unique<ProgressBar>(console, options.total, std::move(options.prefix), std::move(clock));
}

Reporter::~Reporter() {
  if (bar_) bar_->abandon();
}

void Reporter::tick() {
  if (bar_) bar_->tick();
}

// Dereferences bar_ unchecked, so it may be reached only from the part of handle() after its
// no-bar return.
void Reporter::print(std::string_view line) { bar_->println(line); }

std::string Reporter::labelled_line(const docgen::BuildEvent& event, std::string_view style) const {
  const docgen::EventText text = event.fmt(colors_);
  // Padded before painting, since the colour codes would otherwise count towards the width of 12.
  // An eight-letter label gets four leading spaces.
  const std::string label = fmt::format("{:>12}", docgen::event_level_label(text));
  std::string line = paint(colors_, style, label);
  if (dry_run_ && event.is_output_action()) line += " (dry-run)";
  line += ' ';
  line += text.message();
  return line;
}

void Reporter::labelled(const docgen::BuildEvent& event, std::string_view style) {
  print(labelled_line(event, style));
  last_was_warning_ = false;
}

void Reporter::warning(const std::string& message) {
  // A run of warnings is set off by one empty line before it, and each
  // warning by one after it.
  if (!last_was_warning_) print("");
  print(paint(colors_, kWarningStyle, "Warning:") + " " + message);
  print("");
  // Lets a warning that follows directly skip its leading empty line; labelled(), Info and Error
  // clear the flag again.
  last_was_warning_ = true;
}

void Reporter::handle(docgen::BuildEvent event) {
  const std::string_view success = dry_run_ ? kDryRunStyle : kSuccessStyle;
  if (!bar_) {
    if (const auto* w = std::get_if<ev::Warning>(&event.data)) {
      console_.write(paint(colors_, kWarningStyle, "Warning:") + " " + w->text + "\n");
    } else if (const auto* e = std::get_if<ev::Error>(&event.data)) {
      console_.write(paint(colors_, kErrorStyle, "Error:") + " " + e->text + "\n");
    } else if (plain_outcomes_ && (std::holds_alternative<ev::HtmlCreated>(event.data) ||
                                   std::holds_alternative<ev::ChmCreated>(event.data) ||
                                   std::holds_alternative<ev::Finished>(event.data))) {
      // Off a terminal (a script, CI) what was made and that the run ended
      // still show, as plain lines.
      console_.write(labelled_line(event, success) + "\n");
    }
    return;
  }
  std::visit(
      [&](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ev::Started> || std::is_same_v<T, ev::CompilingHtml> ||
                      std::is_same_v<T, ev::CompilingChm>) {
          labelled(event, kLabelStyle);
        } else if constexpr (std::is_same_v<T, ev::Finished>) {
          bar_->finish_and_clear();
          labelled(event, success);
        } else if constexpr (std::is_same_v<T, ev::AnalyzingProjects>) {
          bar_->inc(analysis_.setup(kAnalysisTicks, e.projects, true));
        } else if constexpr (std::is_same_v<T, ev::ParsingProject>) {
          bar_->inc(analysis_.step());
          labelled(event, kLabelStyle);
        } else if constexpr (std::is_same_v<T, ev::PreparingGenerator>) {
          // With 10 topics and HTML alone, each step is worth 20000 ticks and the inactive chm_
          // adds nothing; with both kinds and no topics, 800000 ticks are added at once.
          bar_->inc(html_topics_.setup(kHtmlTicks, e.topics, e.html) + chm_.setup(kChmTicks, e.topics, e.chm));
        } else if constexpr (std::is_same_v<T, ev::TopicCreated>) {
          bar_->set_message(e.title);
          bar_->inc(html_topics_.step());
        } else if constexpr (std::is_same_v<T, ev::HtmlCreated> || std::is_same_v<T, ev::ChmCreated>) {
          labelled(event, success);
        } else if constexpr (std::is_same_v<T, ev::Message>) {
          bar_->set_message(e.text);
          // CHM progress is counted in messages against the announced number of topics; messages
          // past that number still change the text but add no ticks.
          bar_->inc(chm_.step());
        } else if constexpr (std::is_same_v<T, ev::Info>) {
          print(e.text);
          last_was_warning_ = false;
        } else if constexpr (std::is_same_v<T, ev::Warning>) {
          warning(e.text);
        } else if constexpr (std::is_same_v<T, ev::Error>) {
          print(paint(colors_, kErrorStyle, "Error:") + " " + e.text);
          last_was_warning_ = false;
        } else {
          // AnalysisDone, ChmProjectFileCreated, ChmContentsFileCreated: no line.
          static_assert(std::is_same_v<T, ev::AnalysisDone> || std::is_same_v<T, ev::ChmProjectFileCreated> ||
                        std::is_same_v<T, ev::ChmContentsFileCreated>);
        }
      },
      event.data);
}

}  // namespace lumenar::cli
