/*
 * Checks how a documentation build is started, read and ended. One test compares the command field
 * by field; the others run shell scripts named lumenar in a temporary folder, so real processes,
 * output and signals are involved. A run goes from MakeBuildCommand through TBuildRun::Start to
 * ReadOutput and Poll until an end is reported, with deadlines on the loops that wait. Two tests
 * fix PATH first, since the command's environment is derived from it.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "wizard/build_launch.h"
#include "wizard/tests/test_util.h"

namespace wizard {
namespace {

using wizard::testing::ReadFile;
using wizard::testing::WriteFile;

// A stand-in for `lumenar` that records its arguments (NUL-ended), folder and
// PATH beside itself, prints to both streams and ends with status 3.
void LaunchWriteFakeLumenar(const std::string& dir) {
  const std::string path = dir + "/lumenar";
  // Arguments end in NUL because they may hold blanks and quotes, which would blur the borders
  // between them in plain text. The shell's printf repeats its format for each argument, $0 first.
  WriteFile(path,
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "printf '%s\\0' \"$0\" \"$@\" > \"$here/argv.bin\"\n"
            "pwd > \"$here/cwd.txt\"\n"
            "printf '%s' \"$PATH\" > \"$here/path.txt\"\n"
            "echo 'Building... \xC3\xA9t\xC3\xA9'\n"
            "echo 'a warning' >&2\n"
            "exit 3\n");
  ::chmod(path.c_str(), 0755);
}

// Output and end of a run, waiting 10 s at most.
std::pair<std::string, platform::process::ExitStatus> LaunchRunToEnd(TBuildRun& run) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    out += run.ReadOutput(50);
    if (run.Poll()) break;
  }
  EXPECT_TRUE(run.Poll().has_value());
  // Output may still be waiting when the end is seen, so it is drained without a wait until a read
  // returns nothing.
  for (std::string more; !(more = run.ReadOutput(0)).empty();) out += more;
  return {out, run.Poll().value_or(platform::process::ExitStatus{-1, 0})};
}

TEST(WizardBuildLaunch, TheArgumentVectorIsExact) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  const struct {
    TThemeType theme;
    bool dry_run;
    std::vector<std::string> tail;
  } rows[] = {
      {TThemeType::Legacy, false, {}},
      {TThemeType::Learn, false, {"-f", "html"}},
      {TThemeType::Legacy, true, {"--dry-run"}},
      {TThemeType::Learn, true, {"-f", "html", "--dry-run"}},
  };
  for (const auto& row : rows) {
    // The folder is given with a trailing slash, which must neither double in the program path nor
    // reach PATH.
    const auto command = MakeBuildCommand("/opt/lumenar/", "/home/u/docs/App.lmproj", row.theme, row.dry_run);
    std::vector<std::string> want = {"/opt/lumenar/lumenar", "build", "--manifest-path", "/home/u/docs/App.lmproj",
                                     "--open"};
    want.insert(want.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(command.program, "/opt/lumenar/lumenar");
    EXPECT_EQ(command.args, want);
    EXPECT_EQ(command.working_directory, "/home/u/docs");
    ASSERT_TRUE(command.env.has_value());
    // With two PATH entries it would be up to the program which one it uses, so exactly one is
    // accepted, with the program's folder in front.
    int paths = 0;
    for (const auto& entry : *command.env) {
      if (entry.rfind("PATH=", 0) == 0) {
        ++paths;
        EXPECT_EQ(entry, "PATH=/opt/lumenar:/usr/bin:/bin");
      }
    }
    EXPECT_EQ(paths, 1);
  }
}

TEST(WizardBuildLaunch, AwkwardPathsReachLumenarUnchanged) {
  platform::fs::TempDir dir;
  // Quotes, blanks, "&", "%PATH%" and "$(x)" would be split or expanded if a shell came between,
  // so the recorded values must equal these names byte for byte.
  const std::string wizard_dir = dir.path() + "/wiz \"q\" & %PATH%";
  const std::string project_dir = dir.path() + "/my docs & \"more\" %PATH% $(x)";
  std::filesystem::create_directories(wizard_dir);
  std::filesystem::create_directories(project_dir);
  LaunchWriteFakeLumenar(wizard_dir);
  const std::string project = project_dir + "/App 1.lmproj";
  ::setenv("PATH", "/usr/bin:/bin", 1);

  auto run = TBuildRun::Start(MakeBuildCommand(wizard_dir, project, TThemeType::Learn, true));
  ASSERT_TRUE(run.ok()) << run.error().message();
  const auto [output, status] = LaunchRunToEnd(**run);
  EXPECT_EQ(status, (platform::process::ExitStatus{3, 0}));
  EXPECT_EQ(output, "Building... \u00E9t\u00E9\na warning\n");
  EXPECT_EQ(ExitStatusText(status), "lumenar exited with status 3.");

  const std::string argv = ReadFile(wizard_dir + "/argv.bin");
  const std::string want[] = {wizard_dir + "/lumenar", "build", "--manifest-path", project, "--open", "-f", "html",
                              "--dry-run"};
  std::string joined;
  // Adding the character '\0' appends one NUL; the literal "\0" would count as an empty string and
  // append nothing.
  for (const auto& a : want) joined += a + '\0';
  EXPECT_EQ(argv, joined);
  // The temporary folder may be reached through a symbolic link, so the expected folder is
  // resolved before it is compared with what pwd printed.
  EXPECT_EQ(ReadFile(wizard_dir + "/cwd.txt"), std::filesystem::canonical(project_dir).string() + "\n");
  EXPECT_EQ(ReadFile(wizard_dir + "/path.txt"), wizard_dir + ":/usr/bin:/bin");
}

TEST(WizardBuildLaunch, StoppingEndsTheBuildAndAMissingLumenarFailsToStart) {
  platform::fs::TempDir dir;
  const std::string lumenar = dir.path() + "/lumenar";
  // Prints, then waits in a child of its own (the whole group must go).
  WriteFile(lumenar, "#!/bin/sh\necho started\nsleep 30 &\nwait\necho late\n");
  ::chmod(lumenar.c_str(), 0755);
  auto run = TBuildRun::Start(MakeBuildCommand(dir.path(), dir.path() + "/A.lmproj", TThemeType::Legacy, false));
  ASSERT_TRUE(run.ok());
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waiting for the first line makes sure the script is running before it is stopped.
  while (out.find("started") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    out += (*run)->ReadOutput(50);
  }
  EXPECT_EQ(out, "started\n");
  EXPECT_FALSE((*run)->Poll().has_value());
  const auto before = std::chrono::steady_clock::now();
  (*run)->Stop();
  // The limit is well under the 30 s of the sleep, so Stop cannot have waited for the script to
  // finish by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  ASSERT_TRUE((*run)->Poll().has_value());
  EXPECT_EQ((*run)->Poll()->signal, SIGTERM);
  EXPECT_EQ(ExitStatusText(*(*run)->Poll()), "lumenar was ended by signal 15.");

  // The working folder exists here and only the program's folder does not, so the error is about
  // the program.
  auto missing = TBuildRun::Start(MakeBuildCommand(dir.path() + "/none", dir.path() + "/A.lmproj",
                                                   TThemeType::Legacy, false));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("No such file"), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace wizard
