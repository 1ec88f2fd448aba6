/*
 * Checks how build events, durations, sizes and build statistics turn into text. Events are built
 * directly and formatted without a build or a reporter, so a failure here points at wording or
 * rounding alone. The tables pair an input with the exact string expected. Colour is the one
 * setting shared between calls: the test that turns it on turns it off again, and the other event
 * checks pass their choice to fmt() themselves.
 */
#include "lumenar/docgen/build_event.h"

#include <gtest/gtest.h>

#include "lumenar/docgen/build_stats.h"

namespace lumenar::docgen {
namespace {

using namespace std::chrono_literals;

// The cast drops anything below one nanosecond, while a half such as 89.5 stays exact at
// 89500000000, which the rounding cases depend on.
constexpr Duration seconds(double s) { return Duration(static_cast<int64_t>(s * 1e9)); }

// The two flags are separate properties of an event: an Info has neither, a Warning or Error is a
// diagnostic only, and no row below sets both.
struct Expected {
  std::string label;  // event_level_label
  std::string message;
  bool output_action;
  bool diagnostic;
};

TEST(BuildEventFmt, EveryKind) {
  struct Case {
    BuildEvent event;
    Expected expected;
  };
  // Rows follow the kind numbers, from Started at 0 to Error at 16, with extra rows where a value
  // changes the wording. An analysis under one second shows whole milliseconds, cut off and not
  // rounded (742999 us gives 742 ms); Finished has no such form, so its 300 ms reads 0 seconds.
  // The size 1572864 is 1.5 * 1024 * 1024, hence 1.50 MiB, and the lone byte FF in a path comes
  // out as U+FFFD.
  const Case cases[] = {
      {event::Started{"Building", "/p/Docs.lmproj"}, {"Building", "/p/Docs.lmproj", true, false}},
      {event::Finished{"Building", "Docs", seconds(2.4)}, {"Finished", "building 'Docs' in 2 seconds", true, false}},
      {event::Finished{"Checking", "Docs", 300ms}, {"Finished", "checking 'Docs' in 0 seconds", true, false}},
      {event::AnalyzingProjects{3}, {"Analyzing", "3 projects", false, false}},
      {event::ParsingProject{"AcmeRuntime", "/src/AcmeRuntime.dpk"},
       {"Parsing", "AcmeRuntime (/src/AcmeRuntime.dpk)", false, false}},
      {event::AnalysisDone{3, 41, 500ms}, {"Analyzed", "3 projects (41 units) in 500 ms", false, false}},
      {event::AnalysisDone{1, 2, 742999us}, {"Analyzed", "1 projects (2 units) in 742 ms", false, false}},
      {event::AnalysisDone{1, 2, 300us}, {"Analyzed", "1 projects (2 units) in 0 ms", false, false}},
      {event::AnalysisDone{1, 2, 1s}, {"Analyzed", "1 projects (2 units) in 1 second", false, false}},
      {event::AnalysisDone{1, 2, 130s}, {"Analyzed", "1 projects (2 units) in 2 minutes", false, false}},
      {event::PreparingGenerator{120, true, false}, {"Preparing", "documentation generator", false, false}},
      {event::CompilingHtml{}, {"Compiling", "HTML documentation", true, false}},
      {event::TopicCreated{"TFoo", "/out/TFoo.html"}, {"Created", "topic /out/TFoo.html", true, false}},
      {event::HtmlCreated{"/out/index.html", 70s, 12}, {"Created", "/out/index.html (12 topics) in 70 seconds", true, false}},
      {event::CompilingChm{}, {"Compiling", "CHM documentation", true, false}},
      {event::ChmProjectFileCreated{"/out/a.hhp"}, {"Created", "CHM project file /out/a.hhp", true, false}},
      {event::ChmContentsFileCreated{"/out/a.hhc"}, {"Created", "CHM contents file /out/a.hhc", true, false}},
      {event::Message{"Compiling /out/x.html"}, {"", "Compiling /out/x.html", true, false}},
      {event::ChmCreated{"chmcmd", "/out/a.hhp", "/out/a.chm", seconds(89.5), 1572864},
       {"Created", "/out/a.chm (1.50 MiB) in 2 minutes", true, false}},
      {event::ChmCreated{"chmcmd", "/out/a.hhp", "/out/\xFF.chm", 0s, 0}, {"Created", "/out/\xEF\xBF\xBD.chm (0 B) in 0 seconds", true, false}},
      {event::Info{"note"}, {"Info:", "note", false, false}},
      {event::Warning{"Bad XML documentation comment\n--> a.pas:3: x"},
       {"Warning:", "Bad XML documentation comment\n--> a.pas:3: x", false, true}},
      {event::Error{"failed"}, {"Error:", "failed", false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.message);
    const EventText text = c.event.fmt(false);
    EXPECT_EQ(event_level_label(text), c.expected.label);
    EXPECT_EQ(text.message(), c.expected.message);
    EXPECT_EQ(c.event.is_output_action(), c.expected.output_action);
    EXPECT_EQ(c.event.is_diagnostic(), c.expected.diagnostic);
  }
  // Compares the whole value, since the text alone would not show that a warning is a Diagnostic
  // with its level and a message a Line with an empty label.
  EXPECT_EQ(BuildEvent(event::Warning{"w"}).fmt(false), (EventText{EventText::Diagnostic{"w", EventLevel::Warning}}));
  EXPECT_EQ(BuildEvent(event::Message{"m"}).fmt(false), (EventText{EventText::Line{"m", ""}}));
}

TEST(BuildEventFmt, KindNumbersAndGreyPath) {
  // The numbers are positions among the kinds: one inserted before ChmCreated would shift both 13
  // and 16.
  EXPECT_EQ(BuildEvent(event::Started{}).kind(), 0u);
  EXPECT_EQ(BuildEvent(event::ChmCreated{}).kind(), 13u);
  EXPECT_EQ(BuildEvent(event::Error{}).kind(), 16u);

  const BuildEvent parsing = event::ParsingProject{"Pkg", "/src/Pkg.dpk"};
  // The grey covers the space and the bracketed path but not the name, and the reset at the end
  // keeps it from running into later output.
  EXPECT_EQ(parsing.fmt(true).message(), "Pkg\x1b[38;5;242m (/src/Pkg.dpk)\x1b[0m");
  EXPECT_EQ(parsing.fmt(false).message(), "Pkg (/src/Pkg.dpk)");
  set_event_colors(true);
  EXPECT_EQ(parsing.fmt(), parsing.fmt(true));
  set_event_colors(false);
  EXPECT_EQ(parsing.fmt(), parsing.fmt(false));
}

TEST(DurationText, LargestFittingUnit) {
  struct Case {
    Duration d;
    std::string text;
  };
  // Rounding carries over from unit to unit: 89.5 s rounds to 90 s, and 90 / 60 = 1.5 rounds to 2
  // minutes, although 89.5 / 60 is below 1.5. One hour 29 minutes 30 seconds becomes 2 hours the
  // same way. Duration::max() is the largest 64-bit nanosecond count, about 292 years.
  const Case cases[] = {
      {seconds(0.3), "0 seconds"},
      {seconds(0.5), "1 second"},
      {seconds(0.6), "1 second"},
      {seconds(1.49), "1 second"},
      {seconds(2.4), "2 seconds"},
      {70s, "70 seconds"},
      {seconds(89.4), "89 seconds"},
      {seconds(89.5), "2 minutes"},
      {130s, "2 minutes"},
      {150s, "3 minutes"},  // 2.5 rounds away from zero
      {std::chrono::hours(1) + 29min + 29s, "89 minutes"},
      {std::chrono::hours(1) + 29min + 30s, "2 hours"},
      {std::chrono::hours(36), "2 days"},
      {std::chrono::hours(24 * 10) + std::chrono::hours(12), "2 weeks"},
      {std::chrono::hours(24 * 365), "52 weeks"},
      {std::chrono::hours(24 * 548), "2 years"},
      {Duration::max(), "292 years"},
      {Duration(-5), "0 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.d), c.text) << c.d.count();
}

TEST(SizeText, BinaryUnits) {
  struct Case {
    uint64_t bytes;
    std::string text;
  };
  // Bytes have no decimals, larger units have two. UINT64_MAX is one byte short of 16 EiB, so it
  // rounds up to 16.00 and stays in that unit.
  const Case cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1572864, "1.50 MiB"},
      {uint64_t{1} << 30, "1.00 GiB"},
      {UINT64_MAX, "16.00 EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(BuildStatsFmt, DebugText) {
  BuildStats none;
  EXPECT_EQ(none.fmt(), "BuildStats { html: None, chm: None }");

  BuildStats stats;
  stats.html = HtmlStat{"/out/index.html", 2500ms, {"toc.js", "static/a.css"}};
  // The chm field has three states: absent, failed or done. A failure prints its whole report with
  // the line breaks escaped, so the debug text stays on one line.
  stats.chm = support::Result<ChmStat>(support::Error("hhc failed").context("Failed to compile"));
  EXPECT_EQ(stats.fmt(),
            "BuildStats { html: HtmlStat { index_path: \"/out/index.html\", elapsed: 2.5s, files: [\"toc.js\", "
            "\"static/a.css\"] }, chm: Failed(\"Failed to compile\\n\\nCaused by:\\n    hhc failed\") }");
  EXPECT_EQ(debug_string(ChmStat{"/out/a.chm", 1024, 742ms}),
            "ChmStat { output_file_path: \"/out/a.chm\", output_file_size: 1024, elapsed: 742ms }");
  EXPECT_EQ(debug_duration(300us), "300\xC2\xB5s");
  EXPECT_EQ(debug_duration(Duration(12)), "12ns");
  EXPECT_EQ(debug_duration(1s), "1s");
}

}  // namespace
}  // namespace lumenar::docgen
