/*
 * Checks how a project's build properties and the environment combine into CompilerOptions, and
 * how projects, packages and main sources are found from one another. Properties are written by
 * hand or evaluated from App.dproj, while env_options supplies platform, version, variables and
 * library paths. project_compiler_options takes the configuration that matches the platform,
 * expands macros and resolves relative paths against the main source's directory. The environment
 * is set before a query is asked, and setting it again makes later queries answer for the new
 * values. Packages without a project and queries asked without a value are covered as well.
 */
#include "korvex/db/project_model.h"

#include <gtest/gtest.h>

#include "korvex/db/db_project_file_system.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/tests/test_databases.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/records.h"
#include "korvex/db/views.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/options/compiler_options_format.h"
#include "korvex/options/paths.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

using env::Platform;
using wisp::WispText;

const std::string kAppDir = std::string(LUMENAR_TESTDATA_DIR) + "/app";

using testing::config;

// BDS is set for each environment made here, so `$(BDS)` can be expanded in any test; other
// variables have to be added by the caller.
EnvOptions environment(Platform p, std::vector<std::string> search = {}, std::vector<std::string> browsing = {}) {
  EnvOptions e;
  e.platform = p;
  e.version = env::CompilerVersion::Delphi12;
  e.env_vars.insert("BDS", "C:\\RAD");
  e.library_paths.search_path = std::move(search);
  e.library_paths.browsing_path = std::move(browsing);
  return e;
}

// One file serves as both project file and main source. It need not exist on disk, as most tests
// here use its path and name alone.
Project add_project(RootDatabase& db, std::string name, std::string_view main_path,
                    std::vector<BuildConfiguration> configs = {}) {
  const SourceFile main = *db.intern_file(main_path);
  return project::create(db, ProjectData{std::move(name), std::move(configs), main, main});
}

// The fixture project evaluated for each configuration and platform
// through the database's file inputs.
TEST(ProjectModel, GoldenOptionsOfTheFixtureProject) {
  RootDatabase db = RootDatabase::create();
  DbProjectFileSystem files(db);
  env::EnvironmentMap vars;
  vars.insert("BDS", "C:\\RAD");
  vars.insert("BDSLIB", "C:\\RAD\\lib");
  // `options` is the start of the formatted options, up to use_packages, with placeholders for
  // directories that depend on where the test data lies.
  struct Golden {
    const char* config;
    Platform platform;
    const char* options;
  };
  // In the Win32 rows the empty library entry becomes the project's own directory and `C:\Lib\.\x`
  // loses its dot segment. In the Win64 rows `$(Config)` follows the configuration, giving
  // lib\Win64\Debug or lib\Win64\Release.
  const Golden goldens[] = {
      {"Debug", Platform::Win32,
       "CompilerOptions { version: Delphi12, platform: Win32, conditional_defines: [\"DEBUG\", \"\", \"RELEASE\"], "
       "unit_search_paths: [\"@COMMON@\", \"C:\\\\RAD\\\\source\"], library_paths: [\"C:\\\\RAD\\\\lib\\\\Win32\\\\release\", "
       "\"@APP@\", \"C:\\\\Lib\\\\x\"], browsing_paths: [\"C:\\\\RAD\\\\source\\\\rtl\"], unit_aliases: {\"WinTypes\": \"Windows\", "
       "\"WinProcs\": \"Windows\"}, unit_scopes: [\"System\", \"Xml\", \"Data\"], use_packages: None, "},
      {"Release", Platform::Win32,
       "CompilerOptions { version: Delphi12, platform: Win32, conditional_defines: [\"RELEASE\"], "
       "unit_search_paths: [\"@APP@/out/Win32/Release\", \"@COMMON@\", \"C:\\\\RAD\\\\source\"], library_paths: "
       "[\"C:\\\\RAD\\\\lib\\\\Win32\\\\release\", \"@APP@\", \"C:\\\\Lib\\\\x\"], browsing_paths: [\"C:\\\\RAD\\\\source\\\\rtl\"], "
       "unit_aliases: {\"WinTypes\": \"Windows\", \"WinProcs\": \"Windows\"}, unit_scopes: [\"System\", \"Xml\", "
       "\"Data\"], use_packages: None, "},
      {"Debug", Platform::Win64,
       "CompilerOptions { version: Delphi12, platform: Win64, conditional_defines: [\"DEBUG\", \"\", \"RELEASE\"], "
       "unit_search_paths: [\"@COMMON@\", \"C:\\\\RAD\\\\source\"], library_paths: [\"C:\\\\RAD\\\\lib\\\\Win64\\\\Debug\"], "
       "browsing_paths: [], unit_aliases: {\"WinTypes\": \"Windows\", \"WinProcs\": \"Windows\"}, unit_scopes: "
       "[\"Winapi\", \"System\", \"Xml\", \"Data\"], use_packages: Some([\"rtl\", \"vcl\"]), "},
      {"Release", Platform::Win64,
       "CompilerOptions { version: Delphi12, platform: Win64, conditional_defines: [\"RELEASE\"], "
       "unit_search_paths: [\"@APP@/out/Win64/Release\", \"@COMMON@\", \"C:\\\\RAD\\\\source\"], library_paths: "
       "[\"C:\\\\RAD\\\\lib\\\\Win64\\\\Release\"], browsing_paths: [], unit_aliases: {\"WinTypes\": \"Windows\", "
       "\"WinProcs\": \"Windows\"}, unit_scopes: [\"Winapi\", \"System\", \"Xml\", \"Data\"], use_packages: "
       "Some([\"rtl\", \"vcl\"]), "},
  };
  const std::string app = options::normalize_path_lexically(kAppDir);
  const std::string common = options::normalize_path_lexically(kAppDir + "/../common");
  for (const Golden& g : goldens) {
    // The evaluation gets its variables as an argument, not from env_options, which is why the
    // environment can be set after it.
    msbuild::BuildConfiguration evaluated =
        msbuild::evaluate_project_configuration(files, kAppDir + "/App.dproj", g.config,
                                                std::string(options::platform_name(g.platform)), vars);
    BuildConfiguration c{evaluated.name, std::move(evaluated.properties), evaluated.platform};
    const Project p = add_project(db, "App", kAppDir + "/App.dpr", {std::move(c)});
    EnvOptions env = g.platform == Platform::Win32
                         ? environment(g.platform, {"$(BDSLIB)\\$(Platform)\\release", "", "C:\\Lib\\.\\x"},
                                       {"$(BDS)\\source\\rtl"})
                         : environment(g.platform, {"$(BDSLIB)\\$(Platform)\\$(Config)"});
    // environment() sets just BDS, and the library paths above also need BDSLIB.
    env.env_vars.insert("BDSLIB", "C:\\RAD\\lib");
    env_options::set(db, std::move(env));
    std::string want = g.options;
    // The search starts from the beginning after each replacement, so the directory put in must
    // not contain the placeholder itself, or the loop would not end.
    for (size_t at; (at = want.find("@APP@")) != std::string::npos;) want.replace(at, 5, app);
    for (size_t at; (at = want.find("@COMMON@")) != std::string::npos;) want.replace(at, 8, common);
    const std::string got = fmt::format("{}", project_compiler_options(db, p));
    // Start and end are compared separately, which leaves the fields between use_packages and
    // app_type open.
    EXPECT_TRUE(got.starts_with(want)) << g.config << " " << options::platform_name(g.platform) << "\n got: " << got
                                       << "\nwant: " << want;
    EXPECT_TRUE(got.ends_with("app_type: Gui }"));
  }
}

TEST(ProjectModel, PropertiesIntoOptions) {
  RootDatabase db = RootDatabase::create();
  env_options::set(db, environment(Platform::Win64));
  const Project p = add_project(
      db, "App", "C:\\work\\app\\App.dpr",
      {config("Debug", Platform::Win32, {{"DCC_Define", "WIN32ONLY"}}),
       config("Release", Platform::Win64,
              {{"DCC_Define", "DEBUG;;RELEASE;"},
               {"dcc_unitsearchpath", "$(BDS)\\source;..\\common;$(Config)"},
               {"DCC_UnitAlias", "WinTypes=Windows;Bad;WinProcs=Windows;wintypes=Win2"},
               {"UsePackages", "TRUE"}})});
  const options::CompilerOptions& o = project_compiler_options(db, p);
  // The second configuration is taken because its platform is Win64; its place in the list does
  // not matter. "DEBUG;;RELEASE;" gives DEBUG, an empty define and RELEASE: the gap in the middle
  // is kept, the one after the last semicolon is not.
  ASSERT_EQ(o.conditional_defines.size(), 3u);
  EXPECT_EQ(o.conditional_defines[1], "");
  // The property is found although its name is in lower case. `$(BDS)\source` is absolute once
  // expanded, while `..\common` and `$(Config)` are resolved against C:\work\app.
  EXPECT_EQ(o.unit_search_paths,
            (std::vector<std::string>{"C:\\RAD\\source", "C:\\work\\common", "C:\\work\\app\\Release"}));
  // "Bad" has no equals sign and is dropped. "wintypes=Win2" meets the existing WinTypes, as keys
  // ignore case, and replaces its value, so two aliases remain.
  ASSERT_EQ(o.unit_aliases.size(), 2u);
  EXPECT_EQ(*o.unit_aliases.find("WINTYPES"), "Win2");
  ASSERT_TRUE(o.use_packages.has_value());
  // Packages are switched on but none is named: the list is present and empty, which is not the
  // same as no list.
  EXPECT_TRUE(o.use_packages->empty());

  // No configuration for the platform: defaults, "Config" is Debug.
  env_options::set(db, environment(Platform::Linux64, {"$(Config)\\$(Platform)"}));
  const options::CompilerOptions& d = project_compiler_options(db, p);
  EXPECT_TRUE(d.conditional_defines.empty());
  EXPECT_FALSE(d.use_packages.has_value());
  // The relative library path is expanded to Debug\Linux64 and then placed under the project's
  // directory.
  EXPECT_EQ(d.library_paths, (std::vector<std::string>{"C:\\work\\app\\Debug\\Linux64"}));
}

TEST(ProjectModel, UsePackagesFalseOrAbsentIsNone) {
  RootDatabase db = RootDatabase::create();
  env_options::set(db, environment(Platform::Win32));
  const Project a = add_project(db, "A", "C:\\a\\A.dpr",
                                {config("Debug", Platform::Win32, {{"UsePackages", "false"}, {"DCC_UsePackage", "rtl"}})});
  const Project b = add_project(db, "B", "C:\\b\\B.dpr", {config("Debug", Platform::Win32, {{"DCC_UsePackage", "rtl"}})});
  // DCC_UsePackage counts only when UsePackages is true; here it is false for A and absent for B.
  EXPECT_FALSE(project_compiler_options(db, a).use_packages.has_value());
  EXPECT_FALSE(project_compiler_options(db, b).use_packages.has_value());
}

TEST(ProjectModel, NameIndexesAndPackages) {
  RootDatabase db = RootDatabase::create();
  env_options::set(db, environment(Platform::Win32));
  const Project first = add_project(db, "App", "C:\\x\\App.dpr");
  const Project second = add_project(db, "app", "C:\\y\\app.dpr");
  const Project pkg = add_project(db, "Pkg", "C:\\y\\MyPkg.DPK");
  // The byte \xFF is not valid UTF-8, so no package name can be taken from this path.
  const Project bad = add_project(db, "Bad", "C:\\y\\\xFF.dpk");
  project_group::set_projects(db, {first, second, pkg, bad});

  // Four projects but three names, since App and app differ in case alone; the later project in
  // the group holds the shared entry.
  EXPECT_EQ(project_group_project_names(db).map.size(), 3u);
  EXPECT_EQ(project_names_lookup(db, "APP"), second);
  EXPECT_EQ(project_names_lookup(db, "nothing"), std::nullopt);
  // Packages are indexed by the name of their .dpk file, here MyPkg, not by the project's name
  // Pkg, and the extension may be in capitals.
  EXPECT_EQ(project_group_packages_of(db, "mypkg"), pkg);
  // A package whose file name cannot be read is filed under the empty name.
  EXPECT_EQ(project_group_packages_of(db, ""), bad);
  // App is a program, so it has no entry among the packages.
  EXPECT_EQ(project_group_packages_of(db, "App"), std::nullopt);

  const Package p = project_package(db, pkg);
  EXPECT_EQ(package::data(db, p), (PackageData{PackageKind::FromProject, false, project::main_source(db, pkg), WispText("MyPkg")}));
  EXPECT_EQ(project_package(db, pkg), p) << "memoised";
  const UnitInfo main = package_main_source(db, p);
  EXPECT_EQ(unit_info::data(db, main),
            (UnitInfoData{UnitOrigin::source(UnitKind::Package, project::main_source(db, pkg)), WispText("MyPkg"), p, true}));
  // project_package also assigns the package's options and main source, so both can be asked for
  // once it has run.
  EXPECT_EQ(package_options(db, p), project_compiler_options(db, pkg));
  EXPECT_TRUE(package::data(db, project_package(db, first)).is_program);

  // A new revision: the assigned values come back through their producer,
  // which finds its package again.
  env_options::set(db, environment(Platform::Win32));
  EXPECT_EQ(package_options(db, p).platform, Platform::Win32);
  EXPECT_EQ(project_package(db, pkg), p);
  env_options::set(db, environment(Platform::Win64));
  EXPECT_EQ(package_options(db, p).platform, Platform::Win64);
}

TEST(ProjectModel, UnassignedQueriesAbortWithTheirMessages) {
  RootDatabase db = RootDatabase::create();
  env_options::set(db, environment(Platform::Win32));
  // No query has produced a package with this id, so there is no assigned value to return and the
  // query must abort.
  try {
    (void)package_options(db, Package(5));
    ADD_FAILURE();
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "package_options is not specified for the package Id { value: 5 }");
  }
  try {
    (void)package_main_source(db, Package(5));
    ADD_FAILURE();
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "package_main_source unspecified");
  }
  // A bare drive has no parent directory, and relative paths could not be resolved without one.
  const SourceFile drive = db.intern_source_file("C:");
  const Project rootless = project::create(db, ProjectData{"R", {}, drive, drive});
  try {
    (void)project_compiler_options(db, rootless);
    ADD_FAILURE();
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "main_source.parent()");
  }
  // The aborted query left no frame behind.
  EXPECT_FALSE(db.runtime().local_state().query_in_progress());
}

TEST(ProjectModel, ErrorPackage) {
  RootDatabase db = RootDatabase::create();
  EnvOptions env = environment(Platform::Win64, {"C:\\Lib\\$(Platform)\\$(Config)", "..\\Source"}, {"$(BDS)\\.\\src"});
  // These two variables contradict the expected result on purpose. Platform and configuration set
  // by the database win over variables of the same name in whatever case, so the path below ends
  // in Win64\Release.
  env.env_vars.insert("platform", "Win32");
  env.env_vars.insert("CONFIG", "Debug");
  env_options::set(db, std::move(env));
  const SymName global = sym_name::intern(db, WispText(kGlobalPackageName));
  const Package pkg = new_error_package(db, global);
  // One package per name: asking again gives the same record, and the last check shows that
  // another name gives another.
  EXPECT_EQ(new_error_package(db, global), pkg);
  EXPECT_EQ(package::data(db, pkg).kind, PackageKind::WithoutProject);
  EXPECT_EQ(package::name(db, pkg), "__GLOBAL");
  const options::CompilerOptions& o = package_options(db, pkg);
  // There is no project directory to resolve against, so `..\Source` stays relative and loses its
  // leading `..`.
  EXPECT_EQ(o.library_paths, (std::vector<std::string>{"C:\\Lib\\Win64\\Release", "Source"}));
  EXPECT_EQ(o.browsing_paths, (std::vector<std::string>{"C:\\RAD\\src"}));
  // With no project to name unit scopes, a built-in list of 20 is used. Defines and unit search
  // paths have no such default and stay empty.
  ASSERT_EQ(o.unit_scopes.size(), 20u);
  EXPECT_EQ(o.unit_scopes.front(), "Data.Win");
  EXPECT_EQ(o.unit_scopes.back(), "System.Win");
  EXPECT_TRUE(o.conditional_defines.empty());
  EXPECT_TRUE(o.unit_search_paths.empty());
  EXPECT_NE(new_error_package(db, sym_name::intern(db, WispText("Other"))), pkg);
}

TEST(ProjectModel, ContainedSourceFiles) {
  RootDatabase db = RootDatabase::create();
  env_options::set(db, environment(Platform::Win32));
  // App.dpr names Unit1, Shared and Gone with paths, System.SysUtils without.
  testing::install_fake_front_end(db);
  const Project p = add_project(db, "App", kAppDir + "/App.dpr");
  // Installed before the query, because the warning about the missing file is logged while the
  // list is computed.
  support::log::Capture capture;
  const std::vector<SourceFile>& files = project_contained_source_files(db, p);
  // Three units are named with a path, but Gone.pas is not on disk and is skipped with a warning
  // instead of failing the query. System.SysUtils has no path and adds no file.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(source_file::path(db, files[0]).ends_with("/app/Unit1.pas"));
  EXPECT_TRUE(source_file::path(db, files[1]).ends_with("/common/Shared.pas"));
  EXPECT_TRUE(capture.contains("Failed to get source_file for path `" + kAppDir + "/Gone.pas`."));
  // The lookup goes by unit name and ignores case, but the whole name has to match: "Unit" does
  // not find Unit1.
  auto found = project_contains_file(db, p, WispText("unit1"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, files[0]);
  EXPECT_FALSE(project_contains_file(db, p, WispText("Unit")));
}

}  // namespace
}  // namespace korvex::db
