#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/process/command.h"
#include "platform/process/environment.h"

namespace platform::process {
namespace {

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
  std::string args = "/C \"\"" + bat + "\" && set\"";
  auto out = run_verbatim("cmd.exe", args);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
  auto vars = lines_of(out->stdout_bytes);
  EXPECT_EQ(vars["BDS"], "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0");
  EXPECT_EQ(vars["PATH"], "C:\\Windows\\Microsoft.NET;C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin;/usr/bin");
  EXPECT_EQ(vars["QUOTED"], "a b");
  EXPECT_EQ(vars["PERCENT"], "100% end");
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
  EXPECT_EQ(unknown->exit_code, 9009);

  auto other = run_verbatim("powershell.exe", "-c x");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), "The system cannot find the file specified. (os error 2)");
}

TEST(Environment, AppdataFallsBackToXdg) {
  ::setenv("APPDATA", "/roaming", 1);
  EXPECT_EQ(*appdata_dir(), "/roaming");
  ::unsetenv("APPDATA");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(*appdata_dir(), "/xdg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*appdata_dir(), "/home/u/.config");
  ::unsetenv("HOME");
  EXPECT_EQ(appdata_dir().error().message(), "environment variable not found");
  ::setenv("APPDATA", "\xff", 1);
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
