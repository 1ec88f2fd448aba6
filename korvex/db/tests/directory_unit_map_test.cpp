/*
 * Checks how a directory listing becomes a sorted map of unit names, and how that map is searched,
 * cached and used for a package's search paths. The first tests pass hand-written listings
 * straight to build_directory_unit_map. The later ones go through the database over an in-memory
 * file system, where a directory is read once and its map, or its failure, is kept across later
 * writes.
 */
#include "korvex/db/directory_unit_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/tests/test_databases.h"
#include "platform/fs/memory_file_system.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

using platform::fs::DirEntry;
using platform::fs::EntryKind;

// Keeps the map's own order, so comparing the result checks the sorting as well as the names.
std::vector<std::string> texts(const DirectoryUnitMap& m) {
  std::vector<std::string> out;
  for (const auto& n : m.names()) out.emplace_back(n.view());
  return out;
}

TEST(DirectoryUnitMap, WhichEntriesAreUnits) {
  // Has to exist before the map is built in order to catch the message about the skipped unit.
  support::log::Capture log;
  // To count, an entry must be a file, have a name before the extension that is valid UTF-8, and
  // end in ".pas" in either case. Unit1.pas.bak fails on its last extension, and Win.pas because
  // it is a directory.
  const std::vector<DirEntry> listing = {
      {"SysUtils.pas", EntryKind::File},   {"Classes.PAS", EntryKind::File},
      {"Types.inc", EntryKind::File},      {"Win.pas", EntryKind::Directory},
      {".pas", EntryKind::File},           {"Unit1.pas.bak", EntryKind::File},
      {"System.SysUtils.pas", EntryKind::File}, {"apple.pas", EntryKind::File},
      {"Broken.pas", EntryKind::Other},    {"\xFF\xFE.pas", EntryKind::File},
      {"NoExt", EntryKind::File},          {"App.dpr", EntryKind::File},
      {"foo.pas", EntryKind::File},        {"Foo.pas", EntryKind::File},
      {"x.pa", EntryKind::File},           {"y.pass", EntryKind::File},
  };
  const DirectoryUnitMap m = build_directory_unit_map("/d", listing);
  // Byte order: every upper-case initial before every lower-case one; of
  // Foo and foo the first in byte order stays.
  EXPECT_EQ(texts(m), (std::vector<std::string>{"Classes", "Foo", "SysUtils", "System.SysUtils", "apple"}));
  // The listing has foo before Foo, yet foo is dropped: 'F' (0x46) sorts before 'f' (0x66), so the
  // choice doesn't depend on the order of the listing.
  EXPECT_TRUE(log.contains("Skipped unit 'foo' in '/d'"));
}

TEST(DirectoryUnitMap, LookupsExactIgnoringCaseAndByPrefix) {
  // Sorted positions are Classes 0, System.Classes 1, System.SysUtils 2 and Systems 3; the numbers
  // below refer to these.
  const DirectoryUnitMap m = build_directory_unit_map(
      "/d", {{"Classes.pas", EntryKind::File}, {"System.Classes.pas", EntryKind::File},
             {"System.SysUtils.pas", EntryKind::File}, {"Systems.pas", EntryKind::File}});
  // Both results are positions in the sorted names, empty when nothing matches. A prefix such as
  // "System" is no match for either lookup.
  struct Case {
    std::string_view name;
    std::optional<size_t> exact;
    std::optional<size_t> any_case;
  };
  const Case cases[] = {
      {"Classes", 0, 0},
      {"classes", std::nullopt, 0},
      {"SYSTEM.SYSUTILS", std::nullopt, 2},
      {"System", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.find_exact(c.name), c.exact) << c.name;
    EXPECT_EQ(m.find(c.name), c.any_case) << c.name;
  }
  // Ranges are half-open. '.' sorts before 's', so "System." covers 1 and 2, while "System" takes
  // in Systems as well. A prefix that sorts after all names gives the empty range at the end, 4 to
  // 4.
  EXPECT_EQ(m.prefix_range("System."), (std::pair<size_t, size_t>{1, 3}));
  EXPECT_EQ(m.prefix_range("System"), (std::pair<size_t, size_t>{1, 4}));
  EXPECT_EQ(m.prefix_range("Z"), (std::pair<size_t, size_t>{4, 4}));
  EXPECT_EQ(DirectoryUnitMap().find("x"), std::nullopt);
}

// The file system must stay declared before the database, whose initializer uses it.
struct Workspace {
  std::shared_ptr<platform::fs::MemoryFileSystem> fs = std::make_shared<platform::fs::MemoryFileSystem>();
  RootDatabase db = testing::memory_database(fs, "/ws");
};

TEST(DirectoryUnitMap, ListedOncePerDatabaseAndWarnsOnceWhenMissing) {
  Workspace w;
  w.fs->add_file("/ws/lib/A.pas", "");
  w.fs->add_dir("/ws/empty");
  support::log::Capture log;
  const DirPath lib = intern_dir_path(w.db, "/ws/lib");
  EXPECT_EQ(texts(directory_unit_map(w.db, lib)), (std::vector<std::string>{"A"}));
  // Files added later stay unseen, also after an unrelated write.
  w.fs->add_file("/ws/lib/B.pas", "");
  env_options::set(w.db, EnvOptions{});
  EXPECT_EQ(texts(directory_unit_map(w.db, lib)), (std::vector<std::string>{"A"}));

  // A directory that exists but holds nothing gives an empty map too, but without a warning.
  EXPECT_TRUE(directory_unit_map(w.db, intern_dir_path(w.db, "/ws/empty")).empty());
  EXPECT_TRUE(log.messages(support::log::Level::Warn).empty());

  const DirPath missing = intern_dir_path(w.db, "/ws/missing");
  EXPECT_TRUE(directory_unit_map(w.db, missing).empty());
  EXPECT_TRUE(directory_unit_map(w.db, missing).empty());
  // The failed read is kept like a good one: neither the repeated fetch nor the one after this
  // write reads the directory again, so one warning is all there is.
  env_options::set(w.db, EnvOptions{});
  EXPECT_TRUE(directory_unit_map(w.db, missing).empty());
  const auto warnings = log.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  // The path appears twice, once plain and once in quotes.
  EXPECT_TRUE(warnings[0].starts_with("Failed to read directory '/ws/missing' (\"/ws/missing\"). Error: "))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("(os error 2)")) << warnings[0];
}

TEST(DirectoryUnitMap, SearchPathsOfAPackage) {
  Workspace w;
  // Stored as "Lib" but asked for below as "lib" and "LIB", so the expected spelling can only come
  // from the file system.
  w.fs->add_dir("/ws/Lib");
  w.fs->add_dir("/ws/app");
  EnvOptions env;
  env.platform = env::Platform::Win32;
  env.library_paths.search_path = {"/ws/lib", "", "/ws/nowhere"};
  env.library_paths.browsing_path = {"/ws/app"};
  env_options::set(w.db, env);
  // Relative entries start from the project's folder /ws/app: "../LIB" is /ws/Lib, "missing"
  // doesn't exist and "." is the folder itself. These two hits come first and aren't global; the
  // library and browsing paths follow as global ones.
  const BuildConfiguration c = testing::config("Debug", env::Platform::Win32, {{"DCC_UnitSearchPath", "../LIB;missing;."}});
  const SourceFile main = *w.db.intern_file("/ws/app/App.dpr");
  const Project p = project::create(w.db, ProjectData{"App", {c}, main, main});
  const Package pkg = project_package(w.db, p);

  // A vector of pairs, so that order and repeats count in the comparison.
  std::vector<std::pair<std::string, bool>> got;
  for (const SearchPathEntry& e : package_unit_search_paths(w.db, pkg)) {
    std::string path = dir_path_text(w.db, e.dir);
    std::replace(path.begin(), path.end(), '\\', '/');  // the in-memory file system's spelling
    got.emplace_back(path, e.global);
  }
  // Missing paths are left out (an empty one is the project's folder);
  // each path is spelled as stored; a directory listed both as search and
  // library path comes twice, first as a search path.
  const std::vector<std::pair<std::string, bool>> want = {
      {"/ws/Lib", false}, {"/ws/app", false}, {"/ws/Lib", true}, {"/ws/app", true}, {"/ws/app", true}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace korvex::db
