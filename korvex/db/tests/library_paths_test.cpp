/*
 * Checks how read_library_paths turns a registry, a compiler version, a platform and a set of
 * variables into the EnvOptions input of a database. The tests share one registry parsed from a
 * test data file, but each makes its own RootDatabase and reads the outcome back through
 * env_options::get. They cover values that are found, a product chosen by name or by key path, and
 * the fallbacks that leave the library paths empty, with or without a warning.
 */
#include "korvex/db/library_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "korvex/db/input_ops.h"
#include "platform/registry/reg_file.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

using env::CompilerVersion;
using env::Platform;

// The registry is parsed on the first call and then shared by the tests through a mutable
// reference, so a test that changed it would change what later tests read. If the parse throws,
// the static stays uninitialised and the next call tries again.
platform::registry::MemoryRegistry& fixture() {
  static auto parsed = [] {
    std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/library.reg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = platform::registry::parse_registry_export(ss.str(), "library.reg");
    if (!r) throw std::runtime_error(r.error().message());
    return std::move(*r);
  }();
  return parsed.registry;
}

TEST(LibraryPaths, ReadFromTheRegistry) {
  RootDatabase db = RootDatabase::create();
  env::EnvironmentMap vars;
  vars.insert("BDSLIB", "C:\\RAD\\lib");
  read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Win32, &vars, std::nullopt, true);
  const EnvOptions& e = env_options::get(db);
  // The entries are stored raw: macros, empty strings and the `.\` segment survive here, because
  // they are expanded when the compiler options are computed.
  EXPECT_EQ(e.library_paths.search_path,
            (std::vector<std::string>{"$(BDSLIB)\\$(Platform)\\release", "", "C:\\Lib\\.\\x", ""}));
  EXPECT_EQ(e.library_paths.browsing_path, (std::vector<std::string>{"$(BDS)\\source\\rtl"}));
  EXPECT_EQ(e.library_paths.hpp_output_directory, "C:\\hpp");
  EXPECT_EQ(e.platform, Platform::Win32);
  EXPECT_EQ(e.version, CompilerVersion::Delphi12);
  EXPECT_FALSE(e.toolchain_dir.has_value());
  // Inserted as BDSLIB and found as bdslib: variable names are looked up without regard to case.
  EXPECT_EQ(*e.env_vars.find("bdslib"), "C:\\RAD\\lib");
}

TEST(LibraryPaths, ProductNamesAndKeyPaths) {
  RootDatabase db = RootDatabase::create();
  env::EnvironmentMap vars;
  vars.insert("X", "1");
  read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Win32, &vars, "Custom", true);
  EXPECT_EQ(env_options::get(db).library_paths.search_path, std::vector<std::string>{"custom"});
  // A full key path with its version reaches the same key as the bare product name above.
  read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Win32, &vars,
                     "Software\\Embarcadero\\Custom\\23.0", true);
  EXPECT_EQ(env_options::get(db).library_paths.search_path, std::vector<std::string>{"custom"});
  // Four entries, as in the test without a product name: the call replaces the one path left by
  // the calls before it instead of adding to it.
  read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Win32, &vars, "BDS", true);
  EXPECT_EQ(env_options::get(db).library_paths.search_path.size(), 4u);
}

TEST(LibraryPaths, FallBacksNeverFail) {
  RootDatabase db = RootDatabase::create();
  ::setenv("KORVEX_DB_TEST_VARIABLE", "from-process", 1);
  env::EnvironmentMap empty;
  {
    // The flag clear: no library key is read although one exists.
    read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Win32, &empty, std::nullopt, false);
    const EnvOptions& e = env_options::get(db);
    EXPECT_EQ(e.library_paths, env::LibraryPaths{});
    // An empty map given: the installation captures nothing here, so the
    // process's variables are used.
    ASSERT_NE(e.env_vars.find("KORVEX_DB_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(*e.env_vars.find("korvex_db_test_variable"), "from-process");
  }
  {
    // The capture has to exist before the call, as it is what collects the warning.
    support::log::Capture capture;
    read_library_paths(db, fixture(), CompilerVersion::Delphi12, Platform::Linux64, nullptr, std::nullopt, true);
    EXPECT_EQ(env_options::get(db).library_paths, env::LibraryPaths{});
    // The environment capture may warn on its own; this warning comes once.
    int ours = 0;
    for (const std::string& m : capture.messages(support::log::Level::Warn)) {
      if (m.starts_with("Failed to read library paths")) {
        EXPECT_EQ(m, "Failed to read library paths: Delphi 12 - Linux64");
        ++ours;
      }
    }
    EXPECT_EQ(ours, 1);
  }
  {
    // No installation at all.
    support::log::Capture capture;
    // Without an installation for the version the fallback is silent, unlike the case above, where
    // the version is installed but has nothing for the platform.
    read_library_paths(db, fixture(), CompilerVersion::Delphi11, Platform::Win32, nullptr, std::nullopt, true);
    EXPECT_EQ(env_options::get(db).library_paths, env::LibraryPaths{});
    EXPECT_FALSE(capture.contains("Failed to read library paths"));
  }
  // 49 is the length of the expected prefix, so the fields after debug_dcu_path are left open.
  EXPECT_EQ(library_paths_debug(env::LibraryPaths{}).substr(0, 49), "LibraryPaths { browsing_path: [], debug_dcu_path:");
}

}  // namespace
}  // namespace korvex::db
