/*
 * Runs whole project evaluations through a fake file system and checks the resulting
 * configuration: its name, its platform and its properties. The requested platform takes two
 * paths, one to a known enum value and one unchanged into the Platform property that conditions
 * see. Other tests cover how environment, global and project values override each other, what the
 * debug record shows, and what remains when the project cannot be read.
 */
#include "korvex/msbuild/configuration.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

using testing::FakeFileSystem;

// The expected log line in UnreadableProjectsGiveNoProperties spells this path out, so change both
// together.
constexpr std::string_view kPath = "C:\\Work\\App.dproj";

// The Seen properties copy what the evaluation was given, and the IsWin properties exist only when
// their condition holds. OutputDir is assigned twice in different case to test that the names are
// joined.
constexpr std::string_view kProject = R"XML(<Project>
  <PropertyGroup>
    <SeenPlatform>$(Platform)</SeenPlatform>
    <IsWin64 Condition="'$(Platform)'=='Win64'">yes</IsWin64>
    <IsWin32 Condition="'$(Platform)'=='Win32'">yes</IsWin32>
    <SeenConfig>$(Config)</SeenConfig>
    <OutputDir>A</OutputDir>
    <OUTPUTDIR>B</OUTPUTDIR>
  </PropertyGroup>
</Project>)XML";

BuildConfiguration evaluate(FakeFileSystem& fs, std::string config, std::string platform,
                            const env::EnvironmentMap& env = {}) {
  return evaluate_project_configuration(fs, kPath, std::move(config), std::move(platform), env);
}

// The marker keeps a missing property distinct from one that is present but empty.
std::string prop(const BuildConfiguration& c, std::string_view name) {
  auto it = c.properties.find(name);
  return it == c.properties.end() ? "<absent>" : it->second;
}

TEST(Configuration, PlatformNormalisedButPropertyRaw) {
  FakeFileSystem fs;
  fs.add(kPath, std::string(kProject));
  BuildConfiguration c = evaluate(fs, "Release", "win64");
  EXPECT_EQ(c.name, "Release");
  EXPECT_EQ(c.platform, env::Platform::Win64);
  EXPECT_EQ(prop(c, "SeenPlatform"), "win64");
  EXPECT_EQ(prop(c, "IsWin64"), "yes");

  // An unknown platform falls back to Win32 in the enum only. The property stays "Win128", so the
  // Win32 condition is false and IsWin32 is never assigned.
  c = evaluate(fs, "Debug", "Win128");
  EXPECT_EQ(c.platform, env::Platform::Win32);
  EXPECT_EQ(prop(c, "SeenPlatform"), "Win128");
  EXPECT_EQ(prop(c, "IsWin32"), "<absent>");
}

TEST(Configuration, GlobalConfigReplacesEnvironmentAndNamesAreJoined) {
  FakeFileSystem fs;
  fs.add(kPath, std::string(kProject));
  env::EnvironmentMap env;
  env.insert("Config", "Debug");
  env.insert("BDS", "C:\\BDS");
  BuildConfiguration c = evaluate(fs, "Release", "Win32", env);
  // Global properties are inserted after the environment, so "Release" replaces "Debug".
  EXPECT_EQ(prop(c, "SeenConfig"), "Release");
  EXPECT_EQ(prop(c, "bds"), "C:\\BDS");
  EXPECT_EQ(prop(c, "outputdir"), "B");
  // A lookup would find an entry even if both spellings were stored, so the entries are counted
  // one by one.
  size_t n = 0;
  for (const auto& [name, value] : c.properties) n += support::names_equal(name, "OutputDir");
  EXPECT_EQ(n, 1u);
}

// Environment variables are properties: the debug record of a project shows
// the values of those a log may show, and a value the project assigned.
TEST(Configuration, DebugRecordLeavesSecretEnvironmentValuesOut) {
  FakeFileSystem fs;
  fs.add(kPath, R"XML(<Project><PropertyGroup><SERVICE_TOKEN>mine</SERVICE_TOKEN></PropertyGroup></Project>)XML");
  env::EnvironmentMap env;
  env.insert("BDS", "C:\\BDS");
  env.insert("LUMENAR_UPDATE_CLIENT_KEY", "U2MzzyA6O9S1BLIiCu==");
  env.insert("API_TOKEN", "tok-2718");
  // The project assigns this name as well, so the record must show the project's "mine" and not
  // the value set here.
  env.insert("SERVICE_TOKEN", "tok-1414");
  support::log::Capture cap;
  evaluate(fs, "Debug", "Win32", env);
  std::string record;
  // Picks the property record by its prefix, the project path followed by an opening brace.
  for (const std::string& m : cap.messages(support::log::Level::Debug))
    if (m.starts_with(std::string(kPath) + " {")) record = m;
  ASSERT_FALSE(record.empty());
  for (const char* part : {R"("BDS": "C:\BDS")", R"("LUMENAR_UPDATE_CLIENT_KEY": <not logged>)",
                           R"("API_TOKEN": <not logged>)", R"("SERVICE_TOKEN": "mine")"})
    EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
  // The environment values must be absent from the entire record, not just from their own entries.
  for (const char* secret : {"U2MzzyA6O9S1BLIiCu==", "tok-2718", "tok-1414"})
    EXPECT_EQ(record.find(secret), std::string::npos) << secret << "\n" << record;
}

TEST(Configuration, UnreadableProjectsGiveNoProperties) {
  struct Case {
    std::string_view name;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"not XML", "<Project><PropertyGroup>"},
      {"empty", ""},
      {"doctype", "<!DOCTYPE Project><Project><PropertyGroup><X>1</X></PropertyGroup></Project>"},
      {"not UTF-8", "<Project><PropertyGroup><X>\xff</X></PropertyGroup></Project>"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    // The "missing" case adds no file, whereas "empty" adds one without content.
    if (c.text) fs.add(kPath, *c.text);
    support::log::Capture cap;
    BuildConfiguration config = evaluate(fs, "Debug", "Win64");
    EXPECT_EQ(config.name, "Debug") << c.name;
    EXPECT_EQ(config.platform, env::Platform::Win64) << c.name;
    // Even the built-in path properties and the global Config and Platform are left out when the
    // project cannot be read.
    EXPECT_TRUE(config.properties.empty()) << c.name;
    // The debug line is written whatever the outcome.
    ASSERT_EQ(cap.messages(support::log::Level::Debug).size(), 1u) << c.name;
    EXPECT_EQ(cap.messages(support::log::Level::Debug)[0], "C:\\Work\\App.dproj {}") << c.name;
  }
}

TEST(Configuration, PlatformNamesIgnoreAsciiCase) {
  struct Case {
    std::string name;
    env::Platform platform;
  };
  // Names must match in full apart from case: the trailing space in "Linux64 " makes it unknown,
  // so it gives Win32, as does an empty name.
  const Case cases[] = {
      {"WIN64X", env::Platform::Win64x},
      {"iosSimulatorARM64", env::Platform::iOSSimulatorArm64},
      {"linux64", env::Platform::Linux64},
      {"Linux64 ", env::Platform::Win32},
      {"", env::Platform::Win32},
  };
  // No project file is added, since the platform is set even when reading fails.
  FakeFileSystem fs;
  for (const Case& c : cases) EXPECT_EQ(evaluate(fs, "Debug", c.name).platform, c.platform) << c.name;
}

}  // namespace
}  // namespace korvex::msbuild
