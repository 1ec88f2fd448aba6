/*
 * Runs batch files and single commands through run_verbatim with "cmd.exe", then checks the
 * application data lookups and their XDG fallbacks. The batch tests append `set` to the command
 * line, so the variables a file leaves behind come back on standard output, where lines_of turns
 * them into a map. A failing command is expected inside a successful result, as an exit code and
 * error text, while a program that cannot be found fails the result itself. The tests write to
 * this process's own environment, so each step sets or unsets the variables its expectation rests
 * on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/command.h"
#include "platform/process/environment.h"
#include "support/log/log.h"

namespace platform::process {
namespace {

// Splits at "\r\n" and then at the first '=', so a value may hold more '=' signs. Names stay
// case-sensitive, which lets a test tell two spellings of one variable apart, and a repeated name
// keeps its last value.
std::map<std::string, std::string> lines_of(const std::string& out) {
  std::map<std::string, std::string> vars;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find("\r\n", start);
    std::string line = out.substr(start, nl - start);
    vars[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    start = nl + 2;
  }
  return vars;
}

TEST(Cmd, BatchSetLinesThenSetPrintsTheEnvironment) {
  ::setenv("PATH", "/usr/bin", 1);
  ::setenv("LUMENAR_DROP", "gone", 1);
  ::setenv("LUMENAR_CASE", "upper", 1);
  std::string bat = std::string(LUMENAR_TESTDATA_DIR) + "/rsvars.bat";
  // The text becomes /C ""<bat>" && set". cmd drops the outermost pair of quotes and keeps the
  // pair around the path. `set` has to run in the same interpreter as the batch file, or the
  // variables would be gone by then.
  std::string args = "/C \"\"" + bat + "\" && set\"";
  auto out = run_verbatim("cmd.exe", args);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
  auto vars = lines_of(out->stdout_bytes);
  EXPECT_EQ(vars["BDS"], "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0");
  EXPECT_EQ(vars["PATH"], "C:\\Windows\\Microsoft.NET;C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin;/usr/bin");
  EXPECT_EQ(vars["QUOTED"], "a b");
  EXPECT_EQ(vars["PERCENT"], "100% end");
  // The variable was in the environment before the run, so its absence shows that it was removed.
  // count() is needed because vars[...] would insert an empty entry.
  EXPECT_EQ(vars.count("LUMENAR_DROP"), 0u);
  EXPECT_EQ(vars["LUMENAR_CASE"], "lower");  // same variable, first spelling kept
  EXPECT_EQ(vars.count("lumenar_case"), 0u);
  // Sorted ignoring case, as cmd prints it.
  EXPECT_LT(out->stdout_bytes.find("\r\nBDS="), out->stdout_bytes.find("\r\nFrameworkDir="));
  EXPECT_EQ(out->stdout_bytes.find("not a set line"), std::string::npos);
}

TEST(Cmd, Failures) {
  auto missing = run_verbatim("cmd.exe", "/C \"\"/nonexistent/rsvars.bat\" && set\"");
  ASSERT_TRUE(missing.ok());
  EXPECT_NE(missing->exit_code, 0);
  EXPECT_EQ(missing->stdout_bytes, "");  // set does not run after a failure
  EXPECT_EQ(missing->stderr_bytes, "The system cannot find the path specified.\r\n");

  auto unknown = run_verbatim("cmd.exe", "/C frobnicate");
  ASSERT_TRUE(unknown.ok());
  // 9009 is cmd's code for a command it does not recognise; the run itself still counts as
  // successful.
  EXPECT_EQ(unknown->exit_code, 9009);

  auto other = run_verbatim("powershell.exe", "-c x");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), "The system cannot find the file specified. (os error 2)");
}

// Batch files of short lines that make long values: a line that doubles its
// variable forty times, or thousands of long variables printed over and
// over. Lines stop at cmd's 8,191 characters, the environment and the
// output at 64 MiB each, where the run ends the way cmd does without memory.
TEST(Cmd, GrowthStopsAtTheInterpretersLimits) {
  platform::fs::TempDir dir;
  auto run = [&](const std::string& name, const std::string& text) {
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a lambda that returns a
    // result cannot do.
    EXPECT_TRUE(platform::fs::write_file(dir / name, text).ok());
    return run_verbatim("cmd.exe", "/C \"\"" + (dir / name) + "\" && set\"");
  };
  std::string doubling = "set LUMENAR_D=x\r\n";
  for (int i = 0; i < 40; ++i) doubling += "set LUMENAR_D=%LUMENAR_D%%LUMENAR_D%\r\n";
  support::log::Capture log;
  auto out = run("double.bat", doubling);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 0);
  // Twelve doublings give 4,096 characters. The thirteenth line would expand to 14 + 8,192 = 8,206
  // characters, past 8,191, so it and the lines after it are not run and the value stays.
  EXPECT_EQ(lines_of(out->stdout_bytes)["LUMENAR_D"], std::string(4096, 'x'));
  EXPECT_EQ(out->stderr_bytes.find("The input line is too long.\r\n"), 0u);
  EXPECT_TRUE(log.contains("the line setting LUMENAR_D is longer than 8191 characters once expanded; not run"));

  // 9,000 variables of 8,000 characters hold more than 64 MiB.
  std::string many = "set LUMENAR_W=" + std::string(8000, 'w') + "\r\n";
  // A line expands to about 8,018 characters, under the line limit, so only the total can stop
  // this run: 9,000 x 8,000 is 72,000,000 bytes against 67,108,864.
  for (int i = 0; i < 9000; ++i) many += fmt::format("set LUMENAR_V{}=%LUMENAR_W%\r\n", i);
  out = run("many.bat", many);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 1);
  EXPECT_EQ(out->stdout_bytes, "");
  EXPECT_EQ(out->stderr_bytes, "Not enough memory resources are available to process this command.\r\n");

  // Fewer variables, printed once per line: the output stops instead.
  std::string printed = "set LUMENAR_W=" + std::string(8000, 'w') + "\r\n";
  // One printed line is 10 + 8,000 + 2 = 8,012 bytes, so 9,000 of them would pass 64 MiB while the
  // environment stays small.
  for (int i = 0; i < 9000; ++i) printed += "set LUMENAR_W\r\n";
  out = run("printed.bat", printed);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 1);
  EXPECT_LE(out->stdout_bytes.size(), size_t{64} << 20);
  EXPECT_EQ(out->stderr_bytes, "Not enough memory resources are available to process this command.\r\n");
}

TEST(Environment, AppdataFallsBackToXdg) {
  ::setenv("APPDATA", "/roaming", 1);
  EXPECT_EQ(*appdata_dir(), "/roaming");
  ::unsetenv("APPDATA");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(*appdata_dir(), "/xdg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG folder is passed over, not joined to anything, and the default under HOME is
  // used.
  EXPECT_EQ(*appdata_dir(), "/home/u/.config");
  ::unsetenv("HOME");
  EXPECT_EQ(appdata_dir().error().message(), "environment variable not found");
  ::setenv("APPDATA", "\xff", 1);
  // A lone 0xff byte is not valid UTF-8. The error differs from the "not found" one above, so a
  // bad value is told apart from an absent one.
  EXPECT_EQ(appdata_dir().error().message(), "environment variable was not valid unicode");
  ::unsetenv("APPDATA");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Environment, LocalAppdataFallsBackToXdgData) {
  ::setenv("LOCALAPPDATA", "/local", 1);
  EXPECT_EQ(*local_appdata_dir(), "/local");
  ::unsetenv("LOCALAPPDATA");
  ::setenv("XDG_DATA_HOME", "/xdg-data", 1);
  EXPECT_EQ(*local_appdata_dir(), "/xdg-data");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // The same order as for APPDATA, but with the data folder's default, .local/share.
  EXPECT_EQ(*local_appdata_dir(), "/home/u/.local/share");
  ::unsetenv("HOME");
  EXPECT_EQ(local_appdata_dir().error().message(), "environment variable not found");
  ::setenv("LOCALAPPDATA", "\xff", 1);
  EXPECT_EQ(local_appdata_dir().error().message(), "environment variable was not valid unicode");
  ::unsetenv("LOCALAPPDATA");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace platform::process
