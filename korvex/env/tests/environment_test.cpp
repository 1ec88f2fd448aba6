#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "korvex/env/environment_map.h"
#include "korvex/env/load_environment.h"
#include "korvex/env/tests/fixture.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"
#include "support/log/log.h"

namespace korvex::env {
namespace {

using platform::registry::MemoryRegistry;
using V = CompilerVersion;

// Sets (or unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

EnvironmentMap map_of(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  EnvironmentMap m;
  for (auto [k, v] : entries) m.insert(k, v);
  return m;
}

TEST(EnvironmentMap, NamesIgnoreAsciiCaseAndKeepFirstSpelling) {
  EnvironmentMap m = map_of({{"Path", "a"}, {"PATH", "b"}, {"\xC3\xA4x", "c"}});
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(*m.find("path"), "b");
  EXPECT_EQ(m.begin()->key, "Path");
  EXPECT_EQ(m.find("\xC3\x84X"), nullptr);  // only A-Z fold
}

// Only the variables the system reads as settings show their values; a key
// or token never does, whatever its prefix.
TEST(EnvironmentMap, ValuesALogMayShow) {
  const std::pair<std::string_view, bool> rows[] = {
      {"LUMENAR_TOOLCHAIN_DIR", true},
      {"lumenar_cli_path", true},
      {"LUMENAR_LOG_LEVEL", true},
      {"LUMENAR_JOBS", true},
      {"LUMENAR_UPDATE_CLIENT_KEY", false},  // the update client's shared key
      {"lumenar_update_client_key", false},
      {"LUMENAR_UPDATE_URL", false},  // may carry credentials
      {"LUMENAR_PROBE", false},       // not one the system reads
      {"LUMENAR", false},
      {"BDS", true},
      {"BDSCOMMONDIR", true},
      {"bdsinclude", true},
      {"BDS_API_TOKEN", false},
      {"BDSLICENSEKEY", false},
      {"APPDATA", true},
      {"AppData", true},
      {"PATH", true},
      {"HOME", true},
      {"GITHUB_TOKEN", false},
      {"AWS_SECRET_ACCESS_KEY", false},
      {"DB_PASSWORD", false},
      {"MY_BDS", false},
      {"APPDATA_KEY", false},
      {"PATHS", false},
      {"", false},
  };
  for (const auto& [name, shown] : rows) EXPECT_EQ(value_may_be_logged(name), shown) << name;
}

TEST(ExpandVariables, Table) {
  EnvironmentMap m = map_of({{"ROOT", "C:\\Root"},
                             {"a.b-c_d", "dots"},
                             {"\xC3\x9Cn\xC3\xAF", "umlaut"},
                             {"\xE5\x90\x8D\xE5\x89\x8D", "kanji"},
                             {"LOOP", "$(ROOT)"}});
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"c:\\$(Missing)\\x", "c:\\\\x"},
      {"$(root)\\lib", "C:\\Root\\lib"},
      {"$(A B) $() $(ROOT", "$(A B) $() $(ROOT"},
      {"$(a.b-c_d)", "dots"},
      {"[$(\xC3\x9Cn\xC3\xAF)][$(\xE5\x90\x8D\xE5\x89\x8D)]", "[umlaut][kanji]"},
      {"$(LOOP)", "$(ROOT)"},  // values are not scanned again
      {"$$(ROOT)$(ROOT)", "$C:\\RootC:\\Root"},
      {"$(ROOT)\xFF$(ROOT)", "C:\\Root\xFF" "C:\\Root"},  // bad UTF-8 elsewhere does not stop it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_variables(c.in, m), c.out) << c.in;

  std::string plain(64, 'x');
  const char* buffer = plain.data();
  std::string same = expand_variables(std::move(plain), m);
  EXPECT_EQ(same.data(), buffer);  // handed back, not copied
}

TEST(ParseSetOutput, Lines) {
  EnvironmentMap m = parse_set_output("A=1\r\n=C:=C:\\work\r\nno equals\nB=x=y\nA=2");
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(*m.find("A"), "2");
  EXPECT_EQ(*m.find(""), "C:=C:\\work");
  EXPECT_EQ(*m.find("B"), "x=y");
}

TEST(EnvironmentProj, Walk) {
  auto m = read_environment_proj(
      "<?xml version=\"1.0\"?>\n<ProjectGroup><Project><PropertyGroup>\n"
      "  <X>  one </X>\n  <Y>two</Y><ns:Z>three</ns:Z><E/>\n"
      "  <R>A&amp;B &#x41;</R><C>a<!-- c -->b</C>\n"
      "</PropertyGroup></Project></ProjectGroup>");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->size(), 5u);
  EXPECT_EQ(*m->find("X"), "one");
  EXPECT_EQ(*m->find("Y"), "two");
  EXPECT_EQ(*m->find("ns:Z"), "three");
  EXPECT_EQ(*m->find("R"), "A&B A");
  EXPECT_EQ(*m->find("C"), "b");
  EXPECT_EQ(m->find("PropertyGroup"), nullptr);

  auto bad = read_environment_proj("<Project><X>1</Y></Project>");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message().starts_with("Failed to parse the environment.proj. ")) << bad.error().message();
}

class LoadEnvironment : public ::testing::Test {
 protected:
  support::Result<EnvironmentMap> load(V v) {
    auto key = open_installation_key(reg_, v);
    if (!key) return key.error().to_error();
    return load_environment(*key);
  }
  MemoryRegistry reg_ = testing::fixture_registry("environment.reg");
  ScopedEnv appdata_{"APPDATA", std::string(LUMENAR_TESTDATA_DIR) + "/appdata"};
  ScopedEnv path_{"PATH", std::nullopt};  // so that the batch file's Path is the first spelling
};

TEST_F(LoadEnvironment, MergesProjBatchAndOverrides) {
  support::log::Capture log;
  auto m = load(V::Delphi12);
  ASSERT_TRUE(m.ok()) << m.error().report();
  EXPECT_TRUE(log.messages(support::log::Level::Warn).empty());
  // environment.proj
  EXPECT_EQ(*m->find("X"), "x value");
  EXPECT_EQ(*m->find("Y"), "y value");
  EXPECT_EQ(*m->find("AMP"), "A&B");
  // the batch file wins over environment.proj
  EXPECT_EQ(*m->find("FROMPROJ"), "batch wins");
  EXPECT_EQ(*m->find("BDS"), "C:\\Studio\\23.0");
  // the override PATH replaces the batch file's Path, under its first spelling
  size_t paths = 0;
  for (const auto& e : *m)
    if (e.key == "Path" || e.key == "PATH") {
      ++paths;
      EXPECT_EQ(e.key, "Path");
    }
  EXPECT_EQ(paths, 1u);
  EXPECT_EQ(*m->find("PATH"), "C:\\Windows;C:\\Studio\\23.0\\bin;C:\\Tools");
  // overrides expand against the batch file and the overrides before them
  EXPECT_EQ(*m->find("ROOTLIB"), "C:\\Studio\\23.0\\lib\\");
  EXPECT_EQ(*m->find("SELF"), "C:\\Studio\\23.0\\lib\\x");
  EXPECT_EQ(m->find("Number"), nullptr);
}

TEST_F(LoadEnvironment, UnreadableEnvironmentProjIsAWarning) {
  {
    ScopedEnv no_proj{"APPDATA", std::string(LUMENAR_TESTDATA_DIR) + "/ide"};
    support::log::Capture log;
    auto m = load(V::Delphi12);
    ASSERT_TRUE(m.ok()) << m.error().report();
    EXPECT_EQ(m->find("X"), nullptr);
    EXPECT_EQ(*m->find("FROMPROJ"), "batch wins");
    auto warnings = log.messages(support::log::Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Failed to read environment.proj: ")) << warnings[0];
  }
  // A broken environment.proj (22.0) is passed over the same way; this
  // installation then fails for its missing overrides key.
  support::log::Capture log;
  auto m = load(V::Delphi11);
  auto warnings = log.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Failed to read environment.proj: Failed to parse the environment.proj. "))
      << warnings[0];
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "The system cannot find the file specified. (os error 2)");
}

// Every source may hand over values that double themselves line after line
// (40 lines made a terabyte): each value stops at the command interpreter's
// limits, 8,191 characters per batch line and 32,767 per variable, and a
// warning names the variable.
TEST(LoadEnvironmentLimits, DoublingValuesStopAtTheInterpretersLimits) {
  platform::fs::TempDir dir;
  std::filesystem::create_directories(dir / "root/bin");
  std::filesystem::create_directories(dir / "appdata/Embarcadero/BDS/23.0");
  std::string batch = "@SET DOUBLED=x\r\n";
  for (int i = 0; i < 40; ++i) batch += "@SET DOUBLED=%DOUBLED%%DOUBLED%\r\n";
  ASSERT_TRUE(platform::fs::write_file(dir / "root/bin/rsvars.bat", batch).ok());
  const std::string long_value(40'000, 'p');
  ASSERT_TRUE(platform::fs::write_file(dir / "appdata/Embarcadero/BDS/23.0/environment.proj",
                                       "<Project><PropertyGroup><LONG>" + long_value +
                                           "</LONG><SHORT>s</SHORT></PropertyGroup></Project>")
                  .ok());
  MemoryRegistry reg;
  const std::string key = std::string(registry_key_for_version(V::Delphi12));
  reg.add_key(platform::registry::Root::CurrentUser, key);
  reg.set_string(platform::registry::Root::CurrentUser, key, "RootDir", dir / "root");
  reg.add_key(platform::registry::Root::CurrentUser, key + "\\Environment Variables");
  // Forty overrides of one name: each doubles what the one before left.
  for (int i = 0; i < 40; ++i)
    reg.set_string(platform::registry::Root::CurrentUser, key + "\\Environment Variables", fmt::format("GROW{}", i),
                   i == 0 ? "$(DOUBLED)" : fmt::format("$(GROW{0})$(GROW{0})", i - 1));
  ScopedEnv appdata{"APPDATA", dir / "appdata"};

  support::log::Capture log;
  auto m = load_environment(*open_installation_key(reg, V::Delphi12));
  ASSERT_TRUE(m.ok()) << m.error().report();
  // The batch line that would pass 8,191 characters is not run.
  EXPECT_EQ(*m->find("DOUBLED"), std::string(4096, 'x'));
  EXPECT_TRUE(log.contains("the line setting DOUBLED is longer than 8191 characters")) << batch.size();
  EXPECT_EQ(m->find("LONG"), nullptr);
  EXPECT_EQ(*m->find("SHORT"), "s");
  EXPECT_TRUE(log.contains("Environment variable LONG from environment.proj is longer than 32767 characters"));
  // 4,096 doubled three times is 32,768: GROW3 is left out, and the ones
  // after it double nothing.
  EXPECT_EQ(m->find("GROW2")->size(), 16'384u);
  EXPECT_EQ(m->find("GROW3"), nullptr);
  for (int i = 4; i < 40; ++i) EXPECT_EQ(*m->find(fmt::format("GROW{}", i)), "") << i;
  EXPECT_TRUE(log.contains("Environment variable GROW3 of the registry's overrides would be longer than 32767"));

  // A value counts in characters, not bytes; a value at the limit stays.
  EnvironmentMap vars;
  vars.insert("E", "\xC3\xA9");
  EXPECT_EQ(expand_variables_bounded("$(E)", vars, 1), "\xC3\xA9");
  EXPECT_EQ(expand_variables_bounded("$(E)$(E)", vars, 1), std::nullopt);
  EXPECT_EQ(expand_variables_bounded("abc", vars, 2), std::nullopt);
  EXPECT_EQ(expand_variables_bounded("ab", vars, 2), "ab");
}

TEST_F(LoadEnvironment, Failures) {
  // Versions before Delphi 2007.
  MemoryRegistry old;
  old.add_key(platform::registry::Root::CurrentUser, registry_key_for_version(V::Delphi7));
  old.add_key(platform::registry::Root::CurrentUser, registry_key_for_version(V::Delphi2006));
  EXPECT_EQ(load_environment(*open_installation_key(old, V::Delphi7)).error().message(), "BDSVersion is required.");
  EXPECT_EQ(load_environment(*open_installation_key(old, V::Delphi2006)).error().message(),
            "Delphi 2007 or higher is supported.");

  // No rsvars.bat below the root folder.
  auto no_batch = load(V::Delphi104);
  ASSERT_FALSE(no_batch.ok());
  const std::string root = std::string(LUMENAR_TESTDATA_DIR) + "\\ide";
  EXPECT_EQ(no_batch.error().message(),
            "Failed to execute the cmd. cmd.exe /C \"\"" + root + "\\bin\\rsvars.bat\" && set\"");
  EXPECT_EQ(no_batch.error().causes(), std::vector<std::string>{"The system cannot find the path specified."});

  EXPECT_EQ(load(V::Delphi103).error().message(), "Failed to convert the output to UTF-8.");
  EXPECT_EQ(load(V::Delphi102).error().message(), "The system cannot find the file specified. (os error 2)");

  ScopedEnv no_appdata{"APPDATA", std::nullopt};
  ScopedEnv no_xdg{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(load(V::Delphi12).error().message(), "environment variable not found");
}

}  // namespace
}  // namespace korvex::env
