/*
 * Checks the logging library from the filters that decide which records pass to the exact text the
 * sinks produce. Most tests log through the free functions, while the line and queue tests hand a
 * RecordView straight to the formatter or sink. Levels and installed sinks belong to the process,
 * not to a test, so a test that changes them has to put them back before it ends. The file sink
 * tests add a fresh directory per test and read the log only after stop().
 */
#include "support/log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/log/log_sinks.h"

namespace support::log {
namespace {

TEST(LogCapture, SeesEveryLevelWhileAlive) {
  // The capture has to exist before the first call, as it holds only what is logged during its
  // life.
  Capture cap;
  trace("korvex::lexer", "token {}", 1);
  warn("lumenar::docgen", {{"path", std::string("a.pas")}, {"line", 3}}, "Bad XML documentation comment");
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].target, "korvex::lexer");
  EXPECT_EQ(recs[0].level, Level::Trace);
  EXPECT_EQ(recs[0].message, "token 1");
  EXPECT_EQ(cap.messages(Level::Warn), std::vector<std::string>{"Bad XML documentation comment"});
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Field values are kept as text in the order given, so the integer 3 comes back as "3".
  EXPECT_EQ(recs[1].fields, (Pairs{{"path", "a.pas"}, {"line", "3"}}));
}

TEST(LogLevels, TargetThresholdOverridesGlobal) {
  set_level(Level::Info);
  // Off covers the target and the modules below it, such as "korvex::engine::memo".
  // "korvex::engineer" merely shares the letters, so it still follows the global Info level.
  set_target_level("korvex::engine", Level::Off);
  EXPECT_FALSE(enabled("korvex::engine", Level::Error));
  EXPECT_FALSE(enabled("korvex::engine::memo", Level::Error));
  EXPECT_TRUE(enabled("korvex::engineer", Level::Warn));
  EXPECT_FALSE(enabled("korvex::db", Level::Debug));
  EXPECT_TRUE(enabled("korvex::db", Level::Warn));
  // Both settings outlive the test, so they are opened up again; otherwise later tests in the same
  // process would inherit the silenced engine and the Info threshold.
  set_target_level("korvex::engine", Level::Trace);
  set_level(Level::Trace);
}

TEST(LogFilter, LongestPrefixWinsAtModuleBoundaries) {
  Filter f(Level::Info);
  // The longer name wins over its parent: under "korvex_engine::cycle" Debug passes although
  // "korvex_engine" is Off.
  f.set("korvex_engine", Level::Off).set("korvex_engine::cycle", Level::Debug);
  struct Case {
    std::string_view target;
    Level level;
    bool allowed;
  };
  // A prefix counts only when the target ends there or goes on with "::". So "korvex_engine:x",
  // with its single colon, falls back to the default Info. A record whose own level is Off is
  // refused even by a filter that lets Info through.
  const Case cases[] = {
      {"lumenar::cli", Level::Info, true},      {"lumenar::cli", Level::Debug, false},
      {"korvex_engine", Level::Error, false},   {"korvex_engine::runtime", Level::Error, false},
      {"korvex_engineer", Level::Info, true},   {"korvex_engine::cycle", Level::Debug, true},
      {"korvex_engine::cycle::x", Level::Trace, false}, {"korvex_engine:x", Level::Info, true},
      {"lumenar::cli", Level::Off, false},
  };
  for (const Case& c : cases) EXPECT_EQ(f.allows(c.target, c.level), c.allowed) << c.target << " " << level_name(c.level);
}

// Collects what reaches it, for checking per-sink filtering.
class ListSink final : public Sink {
 public:
  using Sink::Sink;
  // Stores the uncoloured console form, trailing newline included, so tests can compare whole
  // lines. It takes no lock of its own; use it where one thread logs.
  void write(const RecordView& r) override { lines.push_back(console_line(r, false)); }
  std::vector<std::string> lines;
};

// Restores the default sink when a test has installed its own.
struct InstallGuard {
  // Runs on every way out of the test, including the early return of a failed ASSERT. It does not
  // remember the earlier sinks but replaces the list with a new console sink at Warn.
  ~InstallGuard() { install({make_console_sink(Filter(Level::Warn), false)}); }
};

TEST(LogSinks, EachSinkFiltersAndEnabledIsTheirUnion) {
  InstallGuard restore;
  auto console = std::make_shared<ListSink>(Filter(Level::Warn).set("korvex_engine", Level::Off));
  auto file = std::make_shared<ListSink>(
      Filter(Level::Debug).set("korvex_engine", Level::Off).set("korvex_server::connection", Level::Off));
  install({console, file});

  EXPECT_FALSE(enabled("korvex_engine::runtime", Level::Error));  // off in both
  EXPECT_TRUE(enabled("korvex_server::connection", Level::Warn));  // the console takes it
  // The console stops at Warn and the file has this target Off, so nobody wants an Info record.
  EXPECT_FALSE(enabled("korvex_server::connection", Level::Info));
  EXPECT_TRUE(enabled("lumenar::cli", Level::Debug));
  EXPECT_FALSE(enabled("lumenar::cli", Level::Trace));

  // One record for each outcome: the first reaches neither sink, the second only the console, the
  // third only the file.
  error("korvex_engine::runtime", "engine");
  warn("korvex_server::connection", "conn");
  debug("lumenar::cli", {{"key", std::string("value")}}, "debug {}", 1);
  EXPECT_EQ(console->lines, std::vector<std::string>{" WARN conn\n"});
  EXPECT_EQ(file->lines, std::vector<std::string>{"DEBUG debug 1 key=value\n"});
}

TEST(LogSinks, NoSinksMeansNothingIsEnabled) {
  InstallGuard restore;
  // With an empty list there is no filter left to say yes, so even Error is off.
  install({});
  EXPECT_FALSE(enabled("lumenar::cli", Level::Error));
}

// Counts how often it is formatted. The counter belongs to the test and is reached through a
// pointer, so copies made on the way still add to the same number.
struct CountingValue {
  int* formatted;
};

}  // namespace
}  // namespace support::log

// A specialisation of fmt's template can't be written inside support::log, so the namespaces are
// closed here and opened again below. It must stand before the first call that formats a
// CountingValue.
template <>
struct fmt::formatter<support::log::CountingValue> {
  // Returning the start accepts only a plain "{}", with no format options.
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  auto format(const support::log::CountingValue& v, format_context& ctx) const {
    ++*v.formatted;
    return fmt::format_to(ctx.out(), "7");
  }
};

namespace support::log {
namespace {

TEST(LogSinks, DisabledRecordFormatsNothing) {
  InstallGuard restore;
  auto sink = std::make_shared<ListSink>(Filter(Level::Info).set("korvex_engine", Level::Off));
  install({sink});
  int formatted = 0;
  CountingValue v{&formatted};
  // The first call is stopped by the target's Off, the second by the Info threshold. Neither may
  // format its message or its field.
  info("korvex_engine::runtime", {{"v", v}}, "value {}", v);
  debug("lumenar::cli", {{"v", v}}, "value {}", v);
  EXPECT_EQ(formatted, 0);
  info("lumenar::cli", {{"v", v}}, "value {}", v);
  // Once for the message argument and once for the field.
  EXPECT_EQ(formatted, 2);
  EXPECT_EQ(sink->lines, std::vector<std::string>{" INFO value 7 v=7\n"});
}

TEST(LogLines, ConsoleAndFileForms) {
  // File lines show local time, so the zone is pinned, and tzset makes the C library read the new
  // value.
  setenv("TZ", "UTC", 1);
  tzset();
  const FieldText fields[] = {{"error", "invalid digit"}, {"n", "3"}};
  struct Case {
    Level level;
    std::string console, colour, file;
  };
  // Level names are padded to five characters on the left. Colour wraps the padded name only, its
  // leading blank included, and the file form adds time and target.
  const Case cases[] = {
      {Level::Info, " INFO msg error=invalid digit n=3\n", "\x1b[32m INFO\x1b[0m msg error=invalid digit n=3\n",
       "01:02:03  INFO lumenar::cli: msg error=invalid digit n=3\n"},
      {Level::Error, "ERROR msg error=invalid digit n=3\n", "\x1b[31mERROR\x1b[0m msg error=invalid digit n=3\n",
       "01:02:03 ERROR lumenar::cli: msg error=invalid digit n=3\n"},
      {Level::Trace, "TRACE msg error=invalid digit n=3\n", "\x1b[35mTRACE\x1b[0m msg error=invalid digit n=3\n",
       "01:02:03 TRACE lumenar::cli: msg error=invalid digit n=3\n"},
  };
  for (const Case& c : cases) {
    RecordView r{"lumenar::cli", c.level, "msg", fields};
    EXPECT_EQ(console_line(r, false), c.console);
    EXPECT_EQ(console_line(r, true), c.colour);
    // 3723 seconds are 1 * 3600 + 2 * 60 + 3, hence 01:02:03.
    EXPECT_EQ(file_line(r, 3723), c.file);
  }
  EXPECT_EQ(padded_level(Level::Warn), " WARN");
  EXPECT_EQ(padded_level(Level::Debug), "DEBUG");
}

TEST(LogLines, LineBreaksInsideARecordContinueIndented) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::string message;
    std::string field;  // the value of the one field, "error"
    std::string body;   // what follows the level on the console
  };
  // Each break, whether "\n", "\r\n" or a lone "\r", becomes a newline and four blanks. Text
  // already indented by four therefore ends up at eight, and an empty line holds just the four.
  // After "ends\n" the usual blank before a field follows the indent, which makes five.
  const Case cases[] = {
      {"plain", "x", "plain error=x\n"},
      {"Failed\n\nCaused by:\n    gone", "x", "Failed\n    \n    Caused by:\n        gone error=x\n"},
      {"a\r\nb\rc", "x", "a\n    b\n    c error=x\n"},
      {"msg", "first\nsecond", "msg error=first\n    second\n"},
      {"ends\n", "", "ends\n     error=\n"},
  };
  for (const Case& c : cases) {
    const FieldText fields[] = {{"error", c.field}};
    RecordView r{"lumenar::cli", Level::Warn, c.message, fields};
    EXPECT_EQ(console_line(r, false), " WARN " + c.body) << c.message;
    const std::string file = file_line(r, 3723);
    EXPECT_EQ(file, "01:02:03  WARN lumenar::cli: " + c.body) << c.message;
    // Every line but the first starts with a blank: a reader splitting the
    // file at time stamps gets the record back whole.
    for (std::size_t at = file.find('\n'); at + 1 < file.size(); at = file.find('\n', at + 1))
      EXPECT_EQ(file[at + 1], ' ') << c.message;
  }
}

// Returns the bytes unchanged, or an empty string when the file can't be opened.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives each test its own directory, named after the process and the test, so tests running side
// by side don't share a log.
class FileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("log_test_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "run.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // O_APPEND puts every write at the current end of the file, so a second sink continues the log
  // of the first.
  int open_append() { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }

  std::filesystem::path dir_, path_;
};

TEST_F(FileSinkTest, AppendsAcrossSinksAndWritesOutTheQueueOnStop) {
  for (int run = 0; run < 2; ++run) {
    FileSink sink(open_append(), Filter(Level::Info));
    for (int i = 0; i < 100; ++i) sink.write(RecordView{"lumenar::cli", Level::Info, fmt::format("run {} line {}", run, i), {}});
    sink.stop();
    // A stopped sink refuses the line and counts it. The total of exactly 1 also proves that none
    // of the 100 earlier lines was lost.
    sink.write(RecordView{"lumenar::cli", Level::Info, "after stop", {}});
    EXPECT_EQ(sink.dropped(), 1u);
  }
  std::string text = read_file(path_);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_NE(text.find(" INFO lumenar::cli: run 0 line 0\n"), std::string::npos);
  EXPECT_NE(text.find(" INFO lumenar::cli: run 1 line 99\n"), std::string::npos);
  EXPECT_LT(text.find("run 0 line 99"), text.find("run 1 line 0"));
  EXPECT_EQ(text.find("after stop"), std::string::npos);
}

TEST_F(FileSinkTest, LinesFromManyThreadsStayWhole) {
  InstallGuard restore;
  auto sink = std::make_shared<FileSink>(open_append(), Filter(Level::Info));
  // The second sink is Off, so the test prints nothing to the console.
  install({sink, make_console_sink(Filter(Level::Off), false)});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) info("lumenar::cli", {{"thread", t}, {"i", i}}, "record");
    });
  // The writers finish before stop(), so no record arrives at a sink that is already stopped.
  for (auto& th : threads) th.join();
  sink->stop();
  std::istringstream lines(read_file(path_));
  size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n)
    EXPECT_NE(line.find(" INFO lumenar::cli: record thread="), std::string::npos) << line;
  // 4 threads of 2000 records make 8000. A full queue may drop some, but each must be either
  // written or counted.
  EXPECT_EQ(n + sink->dropped(), 8000u);
}

TEST_F(FileSinkTest, FullQueueDropsLinesInsteadOfWaiting) {
  // The last argument leaves room for only 4 queued lines, so the tight loop below fills the queue
  // faster than it is emptied.
  FileSink sink(open_append(), Filter(Level::Info), 4);
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) sink.write(RecordView{"t", Level::Info, "x", {}});
  sink.stop();
  std::string text = read_file(path_);
  const size_t written = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_GT(sink.dropped(), 0u);
  EXPECT_EQ(written + sink.dropped(), static_cast<size_t>(kLines));
}

}  // namespace
}  // namespace support::log
