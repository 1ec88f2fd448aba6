// Realistic project files evaluated for several configuration x platform
// pairs and compared with reviewed expected outputs in testdata/golden/
// expected. Set LUMENAR_UPDATE_GOLDEN=1 to rewrite them after a deliberate
// change, then review the diff.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "korvex/msbuild/condition.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "korvex/msbuild/project_file.h"
#include "platform/fs/linux_file_system.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

const std::string kDir = std::string(LUMENAR_TESTDATA_DIR) + "/golden";

// A file that can't be opened gives an empty string rather than an error, so an absent expected
// file shows up as a mismatch in check_golden.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

// The checkout's location is replaced, with and without its root.
std::string placeholder(std::string text) {
  // The full path goes first: replacing the rootless form first would match inside it and leave a
  // stray leading slash. The rootless form occurs in values such as MSBuildProjectDirectoryNoRoot.
  // Each search starts again at the beginning of the text, and the loop ends because the
  // replacement holds no slash and so can't contain the path.
  for (std::string_view dir : {std::string_view(kDir), std::string_view(kDir).substr(1)})
    for (size_t pos; (pos = text.find(dir)) != std::string::npos;) text.replace(pos, dir.size(), "<golden>");
  return text;
}

void check_golden(const std::string& name, const std::string& actual) {
  const std::string path = kDir + "/expected/" + name;
  // Any value of the variable, even 0, selects rewriting. Nothing is compared then, so this check
  // passes whatever actual holds.
  if (std::getenv("LUMENAR_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(path), actual) << "golden " << name;
}

std::string dump(const BuildConfiguration& config) {
  // Copied and sorted by name because the map iterates in insertion order; the expected text then
  // stays the same when only that order changes.
  std::vector<std::pair<std::string, std::string>> props(config.properties.begin(), config.properties.end());
  std::sort(props.begin(), props.end());
  std::string out = "name=" + config.name.str() + "\nplatform=" + std::string(env::variant_name(config.platform)) + "\n\n";
  for (const auto& [k, v] : props) out += k + "=" + v + "\n";
  return placeholder(out);
}

env::EnvironmentMap environment() {
  env::EnvironmentMap env;
  env.insert("BDS", "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0");
  env.insert("BDSCOMMONDIR", "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\23.0");
  // Clashes with the Config property that the project files work with, so a change in which source
  // wins can show in the dumps.
  env.insert("Config", "FromEnvironment");
  return env;
}

TEST(Golden, ProjectConfigurations) {
  struct Case {
    std::string project, config, platform;
  };
  const Case cases[] = {
      {"App", "Debug", "Win32"}, {"App", "Debug", "Win64"},  {"App", "Release", "Win32"},
      {"App", "Release", "win64"}, {"App", "Base", "Win32"}, {"App", "Debug", "Win128"},
      {"Lib", "Release", "Win64"}, {"Lib", "Debug", "Win32"},
  };
  for (const Case& c : cases) {
    platform::fs::LinuxFileSystem disk;
    FsProjectFileSystem fs(disk);
    support::log::Capture quiet;
    const std::string path = kDir + "/" + c.project + "/" + c.project + ".dproj";
    BuildConfiguration config = evaluate_project_configuration(fs, path, c.config, c.platform, environment());
    // The file name takes configuration and platform as the row spells them, so the lowercase
    // win64 row has its own file, App.Release.win64.txt.
    check_golden(c.project + "." + c.config + "." + c.platform + ".txt", dump(config));
    // Holds for the Base and Win128 rows too: asking for them must evaluate without a warning.
    EXPECT_TRUE(quiet.messages(support::log::Level::Warn).empty()) << c.project << " " << c.config;
  }
}

// Windows-style paths in conditions reach the disk through platform/fs:
// backslashes separate and names differing only in ASCII case are found.
TEST(Golden, ConditionsOnDisk) {
  platform::fs::LinuxFileSystem disk;
  FsProjectFileSystem fs(disk);
  // Relative paths in the conditions start from the folder of this project file, so ..\OptionSets
  // means golden/OptionSets.
  EvaluationContext ctx{kDir + "/App/App.dproj", {}, fs};
  // The upper-case folder is only found by ignoring case. The final backslash lets the second row
  // append a file name directly, and the last row tests it with HasTrailingSlash, then shows that
  // Exists accepts a folder.
  ctx.properties.insert("OptionSets", "..\\OPTIONSETS\\");
  struct Case {
    std::string_view condition;
    bool value;
  };
  const Case cases[] = {
      {"Exists('..\\OptionSets\\Debug.optset')", true},
      {"Exists('$(OptionSets)debug.OPTSET')", true},
      {"exists('App.DPR')", true},
      {"Exists('..\\OptionSets\\Missing.optset')", false},
      {"HasTrailingSlash('$(OptionSets)') and Exists('$(OptionSets)')", true},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_condition(c.condition, ctx), c.value) << c.condition;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes in once out has text: Win32 and Win64 give [Win32, Win64], and an empty
  // list gives [].
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return "[" + out + "]";
}

TEST(Golden, ProjectAndGroupFiles) {
  std::string out;
  for (std::string name : {"App", "Lib"}) {
    auto file = read_project_file(read_file(kDir + "/" + name + "/" + name + ".dproj"));
    // Leaves the test before check_golden, so a failed parse neither compares nor rewrites
    // files.txt.
    ASSERT_TRUE(file.ok()) << file.error().message();
    out += name + ".dproj\n";
    out += "  project_guid=" + file->project_guid + "\n  name=" + file->name +
           "\n  application_type=" + file->application_type +
           "\n  framework_type=" + file->framework_type.value_or("<none>") + "\n  main_source=" + file->main_source +
           "\n  platforms=" + join_list(file->platforms) + "\n  configurations=" + join_list(file->configurations) +
           "\n  current_config=" + file->current_config + "\n  current_platform=" + file->current_platform + "\n";
  }
  auto group = read_project_group_file(read_file(kDir + "/Group.groupproj"));
  ASSERT_TRUE(group.ok()) << group.error().message();
  out += "Group.groupproj\n";
  for (const ProjectGroupEntry& e : *group) out += "  '" + e.path + "' -> " + join_list(e.dependencies) + "\n";
  check_golden("files.txt", out);
}

}  // namespace
}  // namespace korvex::msbuild
