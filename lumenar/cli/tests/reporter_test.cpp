// The console side of build and check: step counters, the bar and the lines
// printed over it, the display modes, and the event sink in front of the
// channel.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenar/cli/event_sink.h"
#include "lumenar/cli/reporter.h"
#include "support/log/log.h"

namespace lumenar::cli {
namespace {

namespace ev = docgen::event;
using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock the test moves by hand.
struct ManualClock {
  // Starts at the clock's epoch, so elapsed times in the tests come only from what a test adds.
  TimePoint now{};
  // The returned function captures this, so the ManualClock must stay in place and outlive the bar
  // that reads it. The tests declare the clock before the reporter or bar, which means it is
  // destroyed after them.
  ProgressBar::Clock fn() {
    return [this] { return now; };
  }
};

// What a terminal would keep of the output above the bar: every line that
// was ended, without the bar's own redraws.
std::vector<std::string> printed_lines(const std::string& out) {
  // Cuts the output at each line-clearing sequence and keeps, from every piece, the text that ends
  // in a newline. The unended tail of a piece is the bar's drawing and is dropped: clear,
  // "Warning: w\n", clear, "[00:00:00] ..." gives the single line "Warning: w". Blank lines are
  // kept as empty strings, since the spacing is part of what is tested.
  std::vector<std::string> lines;
  const std::string clear = "\r\x1b[2K";
  size_t pos = 0;
  // pos equals out.size() when the output ends with a clear sequence. substr accepts that position
  // and yields an empty piece, and the loop then leaves through the break.
  while (pos <= out.size()) {
    size_t next = out.find(clear, pos);
    const std::string segment = out.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    size_t start = 0;
    for (size_t nl = segment.find('\n'); nl != std::string::npos; nl = segment.find('\n', start)) {
      lines.push_back(segment.substr(start, nl - start));
      start = nl + 1;
    }
    // Tested after the piece is scanned, so lines following the last clear sequence are collected
    // too.
    if (next == std::string::npos) break;
    pos = next + clear.size();
  }
  return lines;
}

// A share is divided in whole numbers and the remainder goes one unit at a time to the earliest
// steps, so the steps add up to the share exactly. 200000 over 7 is 28571 with 3 left over, hence
// three steps of 28572 and four of 28571.
TEST(StepCounter, PhasesAddUpToTheirShare) {
  struct Case {
    uint64_t share, steps;
    bool active;
    // What setup itself returns: the part of the share to credit before any step is taken.
    uint64_t at_once;
    std::vector<uint64_t> first_steps;  // one more step than announced
  };
  // With 5 over 8 the quotient is 0 and the remainder 5, so five steps give 1 and the rest give 0.
  // An inactive phase yields nothing, either from setup or from its steps.
  const Case cases[] = {
      {100000, 3, true, 0, {33334, 33333, 33333, 0}},
      {200000, 7, true, 0, {28572, 28572, 28572, 28571, 28571, 28571, 28571, 0}},
      {600000, 1, true, 0, {600000, 0}},
      {5, 8, true, 0, {1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {100000, 3, false, 0, {0, 0, 0, 0}},
      // No steps announced: the whole share at once, steps do nothing.
      {100000, 0, true, 100000, {0}},
      {200000, 0, false, 0, {0}},
  };
  for (const Case& c : cases) {
    StepCounter counter;
    EXPECT_EQ(counter.setup(c.share, c.steps, c.active), c.at_once) << c.share << "/" << c.steps;
    std::vector<uint64_t> got;
    for (size_t i = 0; i < c.first_steps.size(); ++i) got.push_back(counter.step());
    EXPECT_EQ(got, c.first_steps) << c.share << "/" << c.steps;
  }
}

// Analysis is worth 100000, HTML 200000 and CHM 600000, which is why the totals are 300000 or
// 900000. With two topics and both outputs, each topic adds 100000 and each message 300000; the
// third message adds nothing, as the phase is already used up.
TEST(Reporter, BarAdvancesByPhase) {
  struct Case {
    std::string name;
    std::vector<docgen::BuildEvent> events;
    uint64_t total;
    std::vector<uint64_t> positions;  // after each event
  };
  const Case cases[] = {
      {"three projects",
       {ev::AnalyzingProjects{3}, ev::ParsingProject{"A", "a"}, ev::ParsingProject{"B", "b"},
        ev::ParsingProject{"C", "c"}, ev::ParsingProject{"D", "d"}},
       100000,
       {0, 33334, 66667, 100000, 100000}},
      {"workspace without projects",
       {ev::AnalyzingProjects{0}, ev::AnalysisDone{0, 0, {}}, ev::PreparingGenerator{0, true, true},
        ev::TopicCreated{"T", "t"}, ev::Message{"m"}},
       900000,
       {100000, 100000, 900000, 900000, 900000}},
      {"html and chm topics",
       {ev::AnalyzingProjects{1}, ev::ParsingProject{"A", "a"}, ev::PreparingGenerator{2, true, true},
        ev::TopicCreated{"T1", "1"}, ev::TopicCreated{"T2", "2"}, ev::Message{"one"}, ev::Message{"two"},
        ev::Message{"three"}},
       900000,
       {0, 100000, 100000, 200000, 300000, 600000, 900000, 900000}},
      {"html only: chm messages do not move the bar",
       {ev::PreparingGenerator{4, true, false}, ev::Message{"m"}, ev::TopicCreated{"T", "t"}},
       300000,
       {0, 0, 50000}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    StringConsole console(true, 120, false);
    Reporter reporter(console, ReporterOptions{"Building", c.total, true, false}, clock.fn());
    // Fatal on purpose: the loop below dereferences the bar after each event.
    ASSERT_NE(reporter.bar(), nullptr);
    std::vector<uint64_t> got;
    for (const docgen::BuildEvent& e : c.events) {
      reporter.handle(e);
      // The position is read without moving the clock, so it has to advance even when no redraw is
      // due.
      got.push_back(reporter.bar()->position());
    }
    EXPECT_EQ(got, c.positions) << c.name;
  }
}

// Labels are right-aligned to twelve columns, and a blank line sets off each warning, error or
// note from what stands before it. The Finished line follows an error directly. Sizes are scaled
// by 1024, so 1572864 bytes reads 1.50 MiB, and durations show whole seconds, so 2400 ms reads 2
// seconds.
TEST(Reporter, LinesOverTheBar) {
  struct Case {
    std::string name;
    bool dry_run;
    bool colors;
    std::vector<docgen::BuildEvent> events;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"progress lines and warning spacing",
       false,
       false,
       {ev::Started{"Checking", "/p/Docs.lmproj"}, ev::AnalyzingProjects{1}, ev::ParsingProject{"Shapes", "/p/S.dpr"},
        ev::Warning{"Bad XML documentation comment\n--> S.pas:3:5: one"}, ev::Warning{"two"},
        ev::AnalysisDone{1, 2, 500ms}, ev::Info{"note"}, ev::Warning{"three"}, ev::Error{"broken"},
        ev::Finished{"Checking", "Shapes", 2400ms}},
       {"    Checking /p/Docs.lmproj", "     Parsing Shapes (/p/S.dpr)", "",
        "Warning: Bad XML documentation comment", "--> S.pas:3:5: one", "", "Warning: two", "", "note", "",
        "Warning: three", "", "Error: broken", "    Finished checking 'Shapes' in 2 seconds"}},
      {"build steps print no line; completions do",
       false,
       false,
       {ev::PreparingGenerator{1, true, true}, ev::CompilingHtml{}, ev::TopicCreated{"TCircle", "t.html"},
        ev::HtmlCreated{"/o/index.html", 3s, 1}, ev::CompilingChm{}, ev::ChmProjectFileCreated{"/o/p.hhp"},
        ev::ChmContentsFileCreated{"/o/p.hhc"}, ev::Message{"Compiling"},
        ev::ChmCreated{"hhc", "p.hhp", "/o/S.chm", 3s, 1572864}},
       {"   Compiling HTML documentation", "     Created /o/index.html (1 topics) in 3 seconds",
        "   Compiling CHM documentation", "     Created /o/S.chm (1.50 MiB) in 3 seconds"}},
      {"dry run marks output actions only",
       true,
       false,
       {ev::Started{"Building", "/p/Docs.lmproj"}, ev::ParsingProject{"S", "s"}, ev::CompilingHtml{},
        ev::Finished{"Building", "S", 0s}},
       {"    Building (dry-run) /p/Docs.lmproj", "     Parsing S (s)", "   Compiling (dry-run) HTML documentation",
        "    Finished (dry-run) building 'S' in 0 seconds"}},
      {"colours: labels cyan, completions green, warnings yellow, path grey",
       false,
       true,
       {ev::Started{"Building", "d"}, ev::ParsingProject{"S", "s"}, ev::Warning{"w"}, ev::Error{"e"},
        ev::Finished{"Building", "S", 0s}},
       {"\x1b[1;36m    Building\x1b[0m d", "\x1b[1;36m     Parsing\x1b[0m S\x1b[38;5;242m (s)\x1b[0m", "",
        "\x1b[1;33mWarning:\x1b[0m w", "", "\x1b[1;31mError:\x1b[0m e",
        "\x1b[1;32m    Finished\x1b[0m building 'S' in 0 seconds"}},
      {"dry-run completions yellow",
       true,
       true,
       {ev::HtmlCreated{"i", 0s, 0}},
       {"\x1b[1;33m     Created\x1b[0m (dry-run) i (0 topics) in 0 seconds"}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    StringConsole console(true, 120, c.colors);
    Reporter reporter(console, ReporterOptions{"Building", 900000, true, c.dry_run}, clock.fn());
    for (const docgen::BuildEvent& e : c.events) {
      // Shorter than the bar's 50 ms redraw interval, so the expected lines must appear whether or
      // not a redraw is due.
      clock.now += 10ms;
      reporter.handle(e);
    }
    EXPECT_EQ(printed_lines(console.text()), c.lines) << c.name;
  }
}

// A bar needs both show_bar and a terminal; each case lacks one of them, so bar() is null
// throughout. Notes, progress steps and the blank lines around diagnostics disappear in all three.
// Created and Finished lines remain only where a bar was asked for but the console is no terminal.
TEST(Reporter, WithoutBarDiagnosticsAndOutcomesAsPlainLines) {
  const std::vector<docgen::BuildEvent> events = {
      ev::Started{"Building", "d"}, ev::AnalyzingProjects{1},  ev::ParsingProject{"S", "s"}, ev::Warning{"one"},
      ev::Warning{"two"},           ev::Info{"note"},           ev::Error{"bad"},
      ev::CompilingHtml{},          ev::TopicCreated{"T", "t"}, ev::HtmlCreated{"/o/index.html", 2s, 3},
      ev::ChmCreated{"hhc", "p", "/o/D.chm", 1s, 2048},          ev::Finished{"Building", "S", 3s}};
  struct Case {
    std::string name;
    bool show_bar;
    bool terminal;
    bool colors;
    std::string out;
  };
  const Case cases[] = {
      {"quiet or verbose", false, true, false, "Warning: one\nWarning: two\nError: bad\n"},
      {"quiet on a terminal with colours", false, true, true,
       "\x1b[1;33mWarning:\x1b[0m one\n\x1b[1;33mWarning:\x1b[0m two\n\x1b[1;31mError:\x1b[0m bad\n"},
      // Standard error redirected: no bar and no progress lines, but the
      // diagnostics, what was created and the end still reach the file.
      {"bar mode, not a terminal", true, false, false,
       "Warning: one\nWarning: two\nError: bad\n     Created /o/index.html (3 topics) in 2 seconds\n"
       "     Created /o/D.chm (2.00 KiB) in 1 second\n    Finished building 'S' in 3 seconds\n"},
  };
  for (const Case& c : cases) {
    // No width is given, so nothing printed here may depend on one.
    StringConsole console(c.terminal, std::nullopt, c.colors);
    Reporter reporter(console, ReporterOptions{"Building", 300000, c.show_bar, false});
    EXPECT_EQ(reporter.bar(), nullptr) << c.name;
    for (const docgen::BuildEvent& e : events) reporter.handle(e);
    EXPECT_EQ(console.text(), c.out) << c.name;
  }
}

TEST(Reporter, EventsAfterFinishedStillPrintButTheBarStaysGone) {
  ManualClock clock;
  StringConsole console(true, 120, false);
  Reporter reporter(console, ReporterOptions{"Building", 300000, true, false}, clock.fn());
  reporter.handle(ev::Finished{"Building", "S", 0s});
  // Taken after Finished, so the comparisons below cover only what the late events cause.
  const size_t redraws = reporter.bar()->redraws();
  const size_t before = console.text().size();
  // Far beyond the redraw interval, so the rate limit cannot be what keeps the bar from being
  // drawn.
  clock.now += 5s;
  reporter.handle(ev::TopicCreated{"Late", "l"});
  reporter.handle(ev::Warning{"late warning"});
  reporter.tick();
  EXPECT_EQ(reporter.bar()->redraws(), redraws);
  // An exact comparison: the late topic adds no text, and no clear sequence appears around the
  // warning.
  EXPECT_EQ(console.text().substr(before), "\nWarning: late warning\n\n");
}

TEST(ProgressBar, MessageFromEightyOneColumnsAndRateLimit) {
  struct Case {
    int width;
    bool message;
  };
  for (const Case c : {Case{80, false}, Case{81, true}, Case{120, true}}) {
    ManualClock clock;
    StringConsole console(true, c.width, false);
    ProgressBar bar(console, 300000, "Building", clock.fn());
    // 3723 s is 3600 + 2 * 60 + 3, shown as 01:02:03.
    clock.now += 3723s;
    // Half of 300000 fills 13 of the 26 cells; the arrow head takes the next cell and 12 stay
    // blank.
    bar.inc(150000);
    bar.set_message("TCircle.Create");
    const std::string line = bar.render(clock.now);
    const std::string fixed = "[01:02:03] Building [=============>            ]";
    EXPECT_EQ(line, c.message ? fixed + " TCircle.Create" : fixed) << c.width;
    // The line must stay at least one column short of the width, since filling the last column can
    // make a terminal wrap. Bytes equal columns here because the text is ASCII.
    EXPECT_LT(line.size(), static_cast<size_t>(c.width)) << c.width;
  }

  // A long message is cut to the line, never in the middle of a character;
  // control characters never reach the terminal.
  ManualClock clock;
  StringConsole console(true, 90, false);
  ProgressBar bar(console, 10, "Checking", clock.fn());
  bar.set_message("é\x1b[2J" + std::string(100, 'x'));
  const std::string line = bar.render(clock.now);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  // The fixed part and its following space take 49 bytes, so the message starts at offset 49. The
  // escape character has become a space, leaving the rest of the sequence as harmless text.
  EXPECT_EQ(line.substr(49, 6), "\xc3\xa9 [2J");
  EXPECT_EQ(line.size(), 90u);  // 89 columns, "é" taking two bytes

  // At most one redraw per 50 ms whatever arrives; tick draws what waited.
  StringConsole fast(true, 120, false);
  ManualClock c2;
  ProgressBar b2(fast, 1000000, "Building", c2.fn());
  for (int i = 0; i < 1000; ++i) {
    c2.now += 1ms;
    b2.inc(1);
    b2.set_message("topic");
    b2.tick();
  }
  // One draw at 0 ms when the bar is created, then one at each of 50, 100, ... 1000 ms, which
  // makes 21.
  EXPECT_EQ(b2.redraws(), 1u + 20u);
  b2.set_message("later");  // drawn by the next tick, not at once
  EXPECT_EQ(b2.redraws(), 21u);
  c2.now += 50ms;
  b2.tick();
  EXPECT_EQ(b2.redraws(), 22u);
  b2.tick();
  // The clock has not moved and nothing has changed since the last draw, so a second tick draws
  // nothing.
  EXPECT_EQ(b2.redraws(), 22u);
  // Nothing changed but the clock's second: redrawn for the elapsed time.
  c2.now += 1s;
  b2.tick();
  EXPECT_EQ(b2.redraws(), 23u);
}

// The log receives all six events in either mode, while quiet lets just the warning and the error
// through to the channel. The dry-run mark goes on the start and the created topic, not on
// parsing, which happens in a dry run as well.
TEST(ChannelEventSink, LogsEverythingAndSendsWhatTheModeShows) {
  support::log::Capture capture;
  struct Case {
    bool dry_run, quiet;
    std::vector<std::string> logged;
    std::vector<size_t> sent_kinds;
  };
  const std::vector<docgen::BuildEvent> events = {ev::Started{"Building", "/p/D.lmproj"},
                                                  ev::ParsingProject{"S", "/p/S.dpr"},
                                                  ev::TopicCreated{"T", "t.html"}, ev::Info{"i"},
                                                  ev::Warning{"w"}, ev::Error{"e"}};
  const Case cases[] = {
      {false, false,
       {"Building /p/D.lmproj", "Parsing S (/p/S.dpr)", "Created topic t.html", "Info: i", "Warning: w", "Error: e"},
       {0, 3, 7, 14, 15, 16}},
      {true, true,
       {"(dry-run) Building /p/D.lmproj", "Parsing S (/p/S.dpr)", "(dry-run) Created topic t.html", "Info: i",
        "Warning: w", "Error: e"},
       {15, 16}},
  };
  for (const Case& c : cases) {
    // The capture is shared by the cases; without clearing, the second would also see the records
    // of the first.
    capture.clear();
    auto [tx, rx] = support::channel::unbounded<docgen::BuildEvent>();
    ChannelEventSink sink(std::move(tx), c.dry_run, c.quiet);
    for (const docgen::BuildEvent& e : events) sink.report(e);
    // Must come before the loop that drains the channel: that loop ends only when recv returns
    // nothing, and on this single thread no one else would close the sending side.
    sink.close();
    std::vector<size_t> kinds;
    while (auto e = rx.recv()) kinds.push_back(e->kind());
    EXPECT_EQ(kinds, c.sent_kinds);
    std::vector<std::string> logged;
    // Warnings and errors are expected at Info level too, so filtering on that level loses none of
    // the sink's records.
    for (const support::log::Record& r : capture.records())
      if (r.target == kReporterTarget && r.level == support::log::Level::Info) logged.push_back(r.message);
    EXPECT_EQ(logged, c.logged);
  }

  // Nobody receiving any more: the event is dropped without a fuss.
  auto [tx, rx] = support::channel::unbounded<docgen::BuildEvent>();
  // Destroys the receiving end before the report. There is no expectation afterwards: the test
  // passes if report simply returns.
  rx.reset();
  ChannelEventSink sink(std::move(tx), false, false);
  sink.report(ev::Warning{"nobody listens"});
}

}  // namespace
}  // namespace lumenar::cli
