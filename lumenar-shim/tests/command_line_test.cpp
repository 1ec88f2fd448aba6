/*
 * Checks the steps that come before anything is run: finding the install root from a path,
 * choosing between proxy and own command, and parsing the launcher's own subcommands. Most tests
 * walk a table of plain values and print the row's input on failure, so a failing row points at
 * one function and one input.
 */
#include <gtest/gtest.h>

#include "lumenar-shim/shim_cli.h"
#include "lumenar-shim/shim_command.h"
#include "lumenar-shim/shim_paths.h"

namespace lumenar::shim {
namespace {

TEST(ShimPaths, InstallRootIsTheGrandparent) {
  struct Row {
    std::string exe;
    std::string root;  // empty: no grandparent
  };
  // "/bin/lumenar-shim" has "/" as its grandparent and succeeds, while "/lumenar-shim" has a
  // parent but nothing above it. Doubled slashes are dropped where the path is cut.
  const Row rows[] = {
      {"/opt/Apps/X/bin/lumenar-shim", "/opt/Apps/X"},
      {"/bin/lumenar-shim", "/"},
      {"/lumenar-shim", ""},
      {"/a//bin//lumenar-shim", "/a"},
  };
  for (const Row& row : rows) {
    auto paths = shim_paths_from_exe(row.exe);
    if (row.root.empty()) {
      ASSERT_FALSE(paths.ok()) << row.exe;
      EXPECT_NE(paths.error().message().find(row.exe), std::string::npos);
      continue;
    }
    ASSERT_TRUE(paths.ok()) << row.exe;
    EXPECT_EQ(paths->install_root, row.root);
    EXPECT_EQ(paths->config_path, row.root == "/" ? "/toolchains.json" : row.root + "/toolchains.json");
  }
}

TEST(SortCommandLine, OnlyTheFirstArgumentCounts) {
  using Args = std::vector<std::string>;
  struct Row {
    Args args;
    LaunchMode want;
  };
  // Matching is exact and by position: "Toolchain" and a later "which" go to the proxy untouched.
  // At most one `+` argument is taken, so {"+a", "+b"} overrides with "a" and passes "+b" on. An
  // empty first argument is kept and hides the "+b" after it.
  const Row rows[] = {
      {{"toolchain", "list"}, CommandMode{}},
      {{"tc"}, CommandMode{}},
      {{"which", "x"}, CommandMode{}},
      {{"delphi"}, CommandMode{}},
      {{"Toolchain", "list"}, ProxyMode{std::nullopt, {"Toolchain", "list"}}},
      {{"build", "which"}, ProxyMode{std::nullopt, {"build", "which"}}},
      {{"--help"}, ProxyMode{std::nullopt, {"--help"}}},
      {{"help"}, ProxyMode{std::nullopt, {"help"}}},
      {{}, ProxyMode{std::nullopt, {}}},
      {{"+beta", "which"}, ProxyMode{"beta", {"which"}}},
      {{"+", "build"}, ProxyMode{"", {"build"}}},
      {{"+a", "+b"}, ProxyMode{"a", {"+b"}}},
      {{"", "+b"}, ProxyMode{std::nullopt, {"", "+b"}}},
  };
  for (const Row& row : rows) EXPECT_EQ(sort_command_line(row.args), row.want) << ::testing::PrintToString(row.args);
}

ParserExit exit_of(const ParseOutcome& o) {
  const auto* e = std::get_if<ParserExit>(&o);
  // A command that parsed becomes status -1, which no row expects, so the row fails with a
  // readable message instead of a null dereference.
  return e ? *e : ParserExit{-1, "", "parsed"};
}

TEST(ShimCli, ParsesOwnSubcommands) {
  EXPECT_EQ(std::get<ShimCommand>(parse_command_line({"lumenar-shim", "which"})), ShimCommand(WhichCommand{}));
  EXPECT_EQ(std::get<ShimCommand>(parse_command_line({"/x/bin/lumenar-shim", "which", "beta"})),
            ShimCommand(WhichCommand{"beta"}));
}

TEST(ShimCli, HelpAndUsageErrors) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out_has;
    std::string err_has;
  };
  // Help that was asked for is status 0 on standard output; a missing or wrong subcommand is
  // status 2 on standard error, even where both show the same usage line.
  const Row rows[] = {
      {{"which", "--help"}, 0, "Print full path of the executable for the active toolchain", ""},
      {{"which", "-h"}, 0, "Usage: lumenar-shim which [OPTIONS] [NAME]", ""},
      {{"which", "a", "b"}, 2, "", "b"},
      {{"which", "--bogus"}, 2, "", "--bogus"},
      {{"toolchain"}, 2, "", "Usage: lumenar-shim toolchain"},
      {{"tc"}, 2, "", "Manage toolchains and channels"},
      {{"delphi"}, 2, "", "Manage Delphi extensions"},
      {{"toolchain", "--help"}, 0, "Usage: lumenar-shim toolchain", ""},
      {{"toolchain", "help"}, 0, "Usage: lumenar-shim toolchain", ""},
      {{"delphi", "help"}, 0, "Usage: lumenar-shim delphi", ""},
      {{"delphi", "help", "nope"}, 2, "", "The subcommand 'nope' wasn't recognized"},
      {{"toolchain", "nope"}, 2, "", "nope"},
      {{"which", "\xff"}, 2, "", "invalid UTF-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::vector<std::string> argv = {"/opt/x/bin/lumenar-shim"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ParserExit e = exit_of(parse_command_line(argv));
    EXPECT_EQ(e.status, row.status) << e.out << e.err;
    if (!row.out_has.empty()) {
      EXPECT_NE(e.out.find(row.out_has), std::string::npos) << e.out;
    }
    if (!row.err_has.empty()) {
      EXPECT_NE(e.err.find(row.err_has), std::string::npos) << e.err;
    }
    // Standard error must be empty exactly when the status is 0.
    EXPECT_EQ(row.status == 0, e.err.empty()) << e.err;
    // The short name is accepted, never shown.
    EXPECT_EQ(e.out.find("tc"), std::string::npos) << e.out;
    // The leading space keeps the letters "tc" inside a longer word from counting.
    EXPECT_EQ(e.err.find(" tc"), std::string::npos) << e.err;
  }
}

}  // namespace
}  // namespace lumenar::shim
