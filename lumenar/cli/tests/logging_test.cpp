/*
 * Checks how a parsed command settles its logging and reaches its function. The console level
 * comes from the quiet and verbose options, the log file's folder, name and level from the log
 * options and the current folder, and run_command logs the arguments before it calls the matching
 * entry of a table. The inputs are plain values, so the tests need neither a log file nor a real
 * command.
 */
#include "lumenar/cli/logging.h"

#include <gtest/gtest.h>

#include "lumenar/cli/run.h"
#include "support/log/log.h"

namespace lumenar::cli {
namespace {

using support::log::Level;

// With neither option there is no level at all, which differs from asking for Warn with quiet.
// Verbose counts 1 and 2 give Info and Debug, and a large count such as 9 stays at Trace.
TEST(ConsoleLevel, FollowsQuietAndVerbose) {
  struct Case {
    Command command;
    std::optional<Level> level;
  };
  BuildCmd quiet;
  quiet.quiet = true;
  CheckCmd v1;
  v1.verbose = 1;
  ServerCmd v2;
  v2.verbose = 2;
  BuildCmd v9;
  v9.verbose = 9;
  const Case cases[] = {
      {BuildCmd{}, std::nullopt}, {CheckCmd{}, std::nullopt}, {ServerCmd{}, std::nullopt},
      {OpenCmd{}, std::nullopt},  {quiet, Level::Warn},       {v1, Level::Info},
      {v2, Level::Debug},         {v9, Level::Trace},
  };
  for (const Case& c : cases) EXPECT_EQ(console_level(c.command), c.level) << c.command.index();
}

// Separators may be slashes or backslashes, and "." and ".." are folded by text alone:
// "./a/../b/./run.log" under /work/x lands in /work/x/b. Surplus ".." steps stop at the root.
TEST(LogFilePlan, MakesThePathAbsoluteWithoutTouchingTheDisk) {
  auto with_file = [](std::string path, std::optional<LogLevel> level = std::nullopt) {
    BuildCmd b;
    b.log = LogOptions{std::move(path), level};
    return Command{b};
  };
  struct Case {
    Command command;
    std::string folder;  // "" : no file
    std::string file;
    // Info is also what the plan uses when a path is given without a level.
    Level level = Level::Info;
    std::string error;  // a path that names no file is an error naming it
  };
  ServerCmd server;
  server.log = LogOptions{"s.log", LogLevel::Trace};
  CheckCmd level_only;
  // A level without a path asks for no file, so no plan is expected.
  level_only.log = LogOptions{std::nullopt, LogLevel::Debug};
  const Case cases[] = {
      {with_file("logs/run.log"), "/work/x/logs", "run.log"},
      {with_file("logs\\run.log", LogLevel::Warn), "/work/x/logs", "run.log", Level::Warn},
      {with_file("./a/../b/./run.log"), "/work/x/b", "run.log"},
      {with_file("../../../../up.log"), "/", "up.log"},
      {with_file("/var/log/lumenar.log", LogLevel::Error), "/var/log", "lumenar.log", Level::Error},
      {server, "/work/x", "s.log", Level::Trace},
      {with_file("logs/"), "", "", Level::Info, "The log file path `logs/` names a folder, not a file"},
      {with_file("logs/.."), "", "", Level::Info, "The log file path `logs/..` names a folder, not a file"},
      {with_file("/"), "", "", Level::Info, "The log file path `/` names a folder, not a file"},
      {with_file(""), "", ""},
      {level_only, "", ""},
      {OpenCmd{}, "", ""},
      {BuildCmd{}, "", ""},
  };
  for (const Case& c : cases) {
    auto planned = log_file_plan(c.command, "/work/x");
    if (!c.error.empty()) {
      ASSERT_FALSE(planned.ok()) << c.error;
      EXPECT_EQ(planned.error().message(), c.error);
      // A failed plan holds no value, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(planned.ok()) << planned.error().message();
    const std::optional<LogFilePlan>& plan = *planned;
    if (c.folder.empty()) {
      EXPECT_FALSE(plan) << plan->folder << " " << plan->file_name;
      continue;
    }
    ASSERT_TRUE(plan) << c.folder;
    EXPECT_EQ(plan->folder, c.folder);
    EXPECT_EQ(plan->file_name, c.file);
    EXPECT_EQ(plan->level, c.level);
  }
  // No current folder: a relative path cannot be placed.
  EXPECT_EQ(log_file_plan(with_file("rel.log"), "").error().message(),
            "The log file `rel.log` cannot be found: the current folder is unknown");
  // An absolute path does not need the current folder, so an unknown one is no error here.
  EXPECT_TRUE(log_file_plan(with_file("/abs.log"), "")->has_value());
}

TEST(RunCommand, LogsTheArgumentsAndReachesTheCommandsFunction) {
  std::string called;
  CommandTable table{
      [&](const BuildCmd& c) {
        // Adding the path shows that the function receives the command's own options and not just
        // the call.
        called = "build " + c.manifest_path.value_or("");
        return support::Status();
      },
      [&](const CheckCmd&) {
        called = "check";
        // The error must come back from run_command unchanged.
        return support::Status(support::Error("2 errors found."));
      },
      [&](const OpenCmd&) {
        called = "open";
        return support::Status();
      },
      [&](const ServerCmd&) {
        called = "server";
        return support::Status();
      },
  };
  // In place before the first run, so the four calls leave four records in their order.
  support::log::Capture cap;
  BuildCmd b;
  b.manifest_path = "Docs.lmproj";
  EXPECT_TRUE(run_command(Args{b}, table).ok());
  EXPECT_EQ(called, "build Docs.lmproj");
  support::Status st = run_command(Args{CheckCmd{}}, table);
  EXPECT_EQ(called, "check");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "2 errors found.");
  EXPECT_TRUE(run_command(Args{OpenCmd{}}, table).ok());
  EXPECT_EQ(called, "open");
  EXPECT_TRUE(run_command(Args{ServerCmd{}}, table).ok());
  EXPECT_EQ(called, "server");

  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].target, "lumenar::cli");
  EXPECT_EQ(recs[0].level, Level::Debug);
  // rfind with position 0 tests for a prefix, which leaves the remaining fields of the build
  // command open.
  EXPECT_EQ(recs[0].message.rfind("Args { command: Build(BuildCmd { manifest_path: Some(\"Docs.lmproj\"), ", 0), 0u);
  EXPECT_EQ(recs[3].message, "Args { command: Server(ServerCmd { verbose: 0, log: None }) }");
}

TEST(ProgramVersion, IsTheBuildsVersion) { EXPECT_EQ(program_version(), "2026.1.0.1062"); }

}  // namespace
}  // namespace lumenar::cli
