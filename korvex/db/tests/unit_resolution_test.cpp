/*
 * Tests how unit names, include references and project files are resolved to files and unit infos,
 * over one project group held in memory. Group adds the files first, then sets the environment
 * options, creates the projects and installs the fake front end. Each test builds its own Group,
 * so a file removed or a project added in one does not reach another. The file names are chosen so
 * that a wrong search order gives a visibly different result.
 */
#include "korvex/db/unit_resolution.h"

#include <gtest/gtest.h>

#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/views.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/tests/test_databases.h"
#include "platform/fs/memory_file_system.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

using wisp::WispText;

// The in-memory file system spells stored paths with backslashes.
std::string slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A project group in memory: App.dpr names Unit1 with a path and searches
// ../lib with the unit scopes System and Vcl; the environment's library
// path is /ws/global. Pkg.dpk requires rtl and vcl; vcl.dpk is in the group.
struct Group {
  // Declared before `db` because members are initialised in order and the database is built from
  // it. The pointer is shared, so a test can add or remove files through `fs` after the database
  // exists.
  std::shared_ptr<platform::fs::MemoryFileSystem> fs = std::make_shared<platform::fs::MemoryFileSystem>();
  RootDatabase db = testing::memory_database(fs, "/ws");
  Project app, pkg, vcl;
  std::shared_ptr<testing::FakeFrontEnd> fe;

  Group() {
    // Three kinds of uses entry: Unit1 has a path to a file that exists, NoPath has no path, and
    // Lost names a file that is not added below.
    fs->add_file("/ws/app/App.dpr", "program App; uses Unit1 in 'Unit1.pas', NoPath, Lost in 'lost.pas'; begin end.");
    fs->add_file("/ws/pkg/Pkg.dpk", "package Pkg; requires rtl, vcl; end.");
    fs->add_file("/ws/vcl/vcl.dpk", "package vcl; contains Vcl.Forms in 'Vcl.Forms.pas'; end.");
    // Gone exists both bare and with the System prefix, and Unit1 exists in two directories, so
    // tests can tell which candidate was taken.
    for (const char* f : {"/ws/app/Unit1.pas", "/ws/app/sub/inc.inc", "/ws/lib/System.Classes.pas",
                          "/ws/lib/SysUtils.pas", "/ws/lib/System.pas", "/ws/lib/common.inc", "/ws/lib/Gone.pas",
                          "/ws/lib/System.Gone.pas", "/ws/global/GlobalUnit.pas", "/ws/other/Unit1.pas",
                          "/ws/vcl/Vcl.Forms.pas"})
      fs->add_file(f, "");
    EnvOptions env;
    env.platform = env::Platform::Win32;
    env.library_paths.search_path = {"/ws/global"};
    env_options::set(db, env);
    // The search path is relative to the project's directory: "../lib" from /ws/app is /ws/lib.
    // The alias key is in lower case so that a differently spelled use can test that case is
    // ignored.
    const BuildConfiguration c = testing::config(
        "Debug", env::Platform::Win32,
        {{"DCC_UnitSearchPath", "../lib"}, {"DCC_Namespace", "System;Vcl"}, {"DCC_UnitAlias", "wintypes=SysUtils"}});
    app = add("App", "/ws/app/App.dpr", {c});
    pkg = add("Pkg", "/ws/pkg/Pkg.dpk", {});
    vcl = add("vcl", "/ws/vcl/vcl.dpk", {});
    project_group::set_projects(db, {app, pkg, vcl});
    fe = testing::install_fake_front_end(db);
  }
  // There is no separate project file in memory, so the main source fills both places. The path
  // must already be in `fs`, since the result of the lookup is dereferenced unchecked.
  Project add(std::string name, std::string_view path, std::vector<BuildConfiguration> configs) {
    const SourceFile main = *db.intern_existing_file(path);
    return project::create(db, ProjectData{std::move(name), std::move(configs), main, main});
  }
  SourceFile file(std::string_view path) { return *db.intern_existing_file(path); }
};

TEST(UnitResolution, UsesEntriesResolveThroughPackageAliasesScopesAndPaths) {
  Group g;
  RootDatabase& db = g.db;
  const Package app = project_package(db, g.app);
  // The owner expected for units found on the environment's library path, which belong to no
  // project of the group.
  const Package global = new_error_package(db, sym_name::intern(db, WispText("__GLOBAL")));
  struct Case {
    const char* written;
    const char* name;  // of the result
    const char* file;  // none: unresolved
    Package owner;
  };
  // For WinTypes the alias is applied first and gives SysUtils, which is then found in /ws/lib.
  // Classes has no bare file there, so the System scope supplies System.Classes.
  const Case cases[] = {
      {"Unit1", "Unit1", "/ws/app/Unit1.pas", app},               // the package's own unit
      {"UNIT1", "Unit1", "/ws/app/Unit1.pas", app},               // found ignoring case
      {"Classes", "System.Classes", "/ws/lib/System.Classes.pas", app},  // second candidate, System scope
      {"classes", "System.Classes", "/ws/lib/System.Classes.pas", app},  // spelled as on disk
      {"WinTypes", "SysUtils", "/ws/lib/SysUtils.pas", app},      // alias key in another case
      {"SYSTEM", "System", "/ws/lib/System.pas", app},            // from the directories only
      {"GlobalUnit", "GlobalUnit", "/ws/global/GlobalUnit.pas", global},
      {"Missing", "Missing", nullptr, app},
  };
  // Has to exist before the loop, since the messages checked at the end are logged during the
  // resolutions.
  support::log::Capture log;
  for (const Case& c : cases) {
    const UnitInfo u = resolve_unit_name(db, app, c.written);
    const UnitInfoData& d = unit_info::data(db, u);
    // Compared with the name as the file or the uses clause spells it, not as the case wrote it.
    EXPECT_EQ(d.name, c.name) << c.written;
    EXPECT_EQ(d.package, c.owner) << c.written;
    EXPECT_FALSE(d.is_main);
    if (c.file) {
      // An assertion rather than an expectation, because the checks below read the origin's source
      // fields.
      ASSERT_EQ(d.origin.tag, UnitOrigin::Source) << c.written;
      EXPECT_EQ(d.origin.source_kind, UnitKind::Unit);
      EXPECT_EQ(slashed(source_file::path(db, d.origin.file)), c.file) << c.written;
    } else {
      // Even a name that cannot be resolved gets a unit info, owned by the package that asked for
      // it.
      EXPECT_EQ(d.origin.tag, UnitOrigin::Unresolved) << c.written;
    }
  }
  EXPECT_TRUE(log.contains("[Error] Cannot resolve unit 'Missing' in 'App'"));
  EXPECT_TRUE(log.contains("Resolved unit reference 'Classes' ("));
}

TEST(UnitResolution, AListedFileThatVanishedStopsTheSearch) {
  Group g;
  const Package app = project_package(g.db, g.app);
  // The directory is listed with Gone.pas in it; then the file goes.
  EXPECT_EQ(unit_info::origin(g.db, resolve_unit_name(g.db, app, "SysUtils")).tag, UnitOrigin::Source);
  // The lookup of SysUtils above has already made the listing, and removing the file does not
  // refresh it, so Gone.pas is still listed.
  g.fs->remove("/ws/lib/Gone.pas");
  // The bare name is the first candidate and is in the listing, so it settles the result.
  // System.Gone.pas still exists and would have been found had the search gone on.
  const UnitInfo u = resolve_unit_name(g.db, app, "Gone");
  EXPECT_EQ(unit_info::origin(g.db, u).tag, UnitOrigin::Unresolved) << "System.Gone is not tried";
}

TEST(UnitResolution, PackageUnitsAndDependencies) {
  Group g;
  RootDatabase& db = g.db;
  const PackageUnits& units = package_units(db, project_package(db, g.app));
  ASSERT_EQ(units.map.size(), 1u) << "entries without a path or with a missing file are left out";
  // The lookup asks for "unit1" and gets the info with the spelling of the source, "Unit1".
  EXPECT_EQ(unit_info::name(db, *units.map.find("unit1")), "Unit1");

  const Package pkg = project_package(db, g.pkg);
  // Dependencies come in the order of the requires clause. No project in the group is called rtl,
  // so it becomes a package without a project, while vcl is the same package as the group's own
  // project.
  const std::vector<Package>& deps = package_deps(db, pkg);
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(package::data(db, deps[0]).kind, PackageKind::WithoutProject);
  EXPECT_EQ(package::name(db, deps[0]), "rtl");
  EXPECT_EQ(deps[1], project_package(db, g.vcl));
  // A unit of a required package is found from the requiring one.
  const UnitInfo forms = resolve_unit_name(db, pkg, "vcl.forms");
  EXPECT_EQ(unit_info::name(db, forms), "Vcl.Forms");
  EXPECT_EQ(unit_info::package(db, forms), deps[1]);

  // A package without a project has neither units nor dependencies, so a search through the
  // packages ends there.
  EXPECT_TRUE(package_units(db, deps[0]).map.empty());
  EXPECT_TRUE(package_deps(db, deps[0]).empty());
}

// A program's dependencies are the run-time packages of its options, not a
// requires clause; without UsePackages it has none.
TEST(UnitResolution, AProgramDependsOnTheRunTimePackagesOfItsOptions) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> props;
    std::vector<std::string> expected;  // package names
  };
  const std::vector<Case> cases = {
      {"packages in use", {{"UsePackages", "True"}, {"DCC_UsePackage", "rtl;vcl"}}, {"rtl", "vcl"}},
      {"packages listed but not in use", {{"DCC_UsePackage", "rtl;vcl"}}, {}},
      {"in use, none listed", {{"UsePackages", "true"}}, {}},
  };
  for (const Case& c : cases) {
    // A new group for each case, since the configuration differs and App2 is added to the project
    // list.
    Group g;
    RootDatabase& db = g.db;
    BuildConfiguration config = testing::config("Debug", env::Platform::Win32, {});
    for (const auto& [k, v] : c.props) config.properties.insert_or_assign(k, v);
    // The requires clause names a package that appears in none of the expected lists, so reading
    // the clause by mistake would show.
    g.fs->add_file("/ws/app2/App2.dpr", "program App2; requires ignored; begin end.");
    const Project app2 = g.add("App2", "/ws/app2/App2.dpr", {config});
    // Setting the list replaces it, so the three projects of the group are named again. Without
    // vcl in it, the comparison with its package below would not hold.
    project_group::set_projects(db, {g.app, g.pkg, g.vcl, app2});
    const Package pkg = project_package(db, app2);
    EXPECT_TRUE(package::data(db, pkg).has_options) << c.name;
    std::vector<std::string> names;
    for (Package dep : package_deps(db, pkg)) names.emplace_back(package::name(db, dep).view());
    EXPECT_EQ(names, c.expected) << c.name;
    // True for the first case alone; there the vcl named in the options must be the package of the
    // group's project and not a stand-alone one.
    if (names.size() == 2) {
      EXPECT_EQ(package_deps(db, pkg)[1], project_package(db, g.vcl)) << c.name;
    }
  }
}

TEST(UnitResolution, FilesAndIncludeReferences) {
  Group g;
  RootDatabase& db = g.db;
  const Package app = project_package(db, g.app);
  const UnitInfo unit1 = *package_units(db, app).map.find("Unit1");
  const SourceFile referring = g.file("/ws/app/Unit1.pas");
  // Writes a missing file as "none", the same word the cases use, so that found and missing files
  // are compared alike.
  auto path_of = [&](std::optional<SourceFile> f) { return f ? slashed(source_file::path(db, *f)) : std::string("none"); };

  EXPECT_EQ(path_of(package_resolve_file(db, name_entry::intern(db, WispText("common.inc"), app))), "/ws/lib/common.inc");
  EXPECT_EQ(path_of(package_resolve_file(db, name_entry::intern(db, WispText("nothing.inc"), app))), "none");
  // rtl has no project and so no search paths, which is why the file that App finds is missing
  // here.
  const Package rtl = new_error_package(db, sym_name::intern(db, WispText("rtl")));
  EXPECT_EQ(path_of(package_resolve_file(db, name_entry::intern(db, WispText("common.inc"), rtl))), "none");

  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"sub/inc.inc", "/ws/app/sub/inc.inc"},      // beside the referring file
      {"sub\\INC.INC", "/ws/app/sub/inc.inc"},     // either separator, any case
      {"lib/common.inc", "none"},                  // a directory part: only beside it
      {"common.inc", "/ws/lib/common.inc"},        // a bare name: along the search paths
      {"/ws/lib/common.inc", "/ws/lib/common.inc"},
      {"/ws/lib/none.inc", "none"},
      {"", "none"},
  };
  // For "lib/common.inc" the one place tried is /ws/app/lib/common.inc, which does not exist.
  // /ws/lib/common.inc does, and the database's current directory is /ws, so "none" also shows
  // that the current directory is not used.
  for (const Case& c : cases) EXPECT_EQ(path_of(resolve_file_reference(db, unit1, c.text, referring)), c.want) << c.text;
}

TEST(UnitResolution, ProjectFilesAndUnitsOfTheGroup) {
  Group g;
  RootDatabase& db = g.db;
  const Package app = project_package(db, g.app);
  EXPECT_EQ(resolve_project_file(db, g.app, project::main_source(db, g.app)), package_main_source(db, app));
  const SourceFile unit1 = g.file("/ws/app/Unit1.pas");
  // A file that the package lists gives the very info the package holds, not a second one for the
  // same file.
  EXPECT_EQ(resolve_project_file(db, g.app, unit1), *package_units(db, app).map.find("Unit1"));
  // Another file of the same name is analysed as itself.
  const SourceFile other = g.file("/ws/other/Unit1.pas");
  const UnitInfo u = resolve_project_file(db, g.app, other);
  // /ws/other is neither listed by App nor on its search paths. The info is therefore made from
  // the file itself, with App's package as owner and the name taken from the file name.
  EXPECT_EQ(unit_info::data(db, u), (UnitInfoData{UnitOrigin::source(UnitKind::Unit, other), WispText("Unit1"), app, false}));

  EXPECT_EQ(find_unit_in_group(db, app, "unit1"), *package_units(db, app).map.find("Unit1"));
  // App does not depend on vcl, so this unit is found because its project is in the group.
  const std::optional<UnitInfo> forms = find_unit_in_group(db, app, "VCL.FORMS");
  ASSERT_TRUE(forms.has_value());
  EXPECT_EQ(unit_info::package(db, *forms), project_package(db, g.vcl));
  // Unlike resolve_unit_name, this search reports a miss as no value and not as an unresolved
  // info.
  EXPECT_EQ(find_unit_in_group(db, app, "Nowhere"), std::nullopt);
}

}  // namespace
}  // namespace korvex::db
