/*
 * Checks loading a workspace from start to end: small project files on disk and a manifest go in,
 * and the assertions look at the projects, configurations, warnings and log records that come out.
 * Most tests build their files in a temporary folder and make the manifest in memory; one uses the
 * checked-in fixture group. The helpers at the top run every load with the same empty registry, so
 * results do not depend on the machine. The last test needs no files and compares the mapped
 * enumerations directly.
 */
#include "lumenar/workspace/workspace.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/views.h"
#include "korvex/msbuild/property_eval.h"
#include "lumenar/manifest/load.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"
#include "support/log/log.h"

namespace lumenar::workspace {
namespace {

namespace db = korvex::db;
using manifest::ManifestCompilerVersion;
using manifest::TargetPlatform;

// The fixture manifests lie in the docs folder of this group and the Delphi sources in its src
// folder, so the manifests reach their sources by going up one level.
const std::string kGroup = std::string(LUMENAR_SOURCE_DIR) + "/lumenar/docgen/testdata/group";

// No IDE installation: the library settings stay empty whatever the machine has.
const platform::registry::MemoryRegistry kNoIde;

// The path tells the loader where the manifest lies, and relative sources are resolved against its
// folder. The file itself need not exist: several tests pass a Docs.lmproj they never write.
support::Result<std::unique_ptr<Workspace>> load(manifest::DocProject project, std::string path) {
  LoadOptions options;
  // The options take an address, so the registry is a namespace-scope object that outlives every
  // workspace loaded here.
  options.registry = &kNoIde;
  return load_workspace(std::move(project), std::move(path), options);
}

std::unique_ptr<Workspace> load_fixture(const std::string& name) {
  const std::string path = kGroup + "/docs/" + name;
  auto project = manifest::load_manifest(path);
  // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns something.
  EXPECT_TRUE(project) << project.error().report();
  auto ws = load(std::move(*project), path);
  EXPECT_TRUE(ws) << ws.error().report();
  return std::move(*ws);
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk
// before a load reads it. An existing file is replaced.
void write(const std::string& path, std::string_view text) { std::ofstream(path) << text; }

// A manifest with nothing but its Source list set, so all else keeps its default.
manifest::DocProject sources(std::vector<std::string> texts) {
  manifest::DocProject p;
  p.sources.source = std::move(texts);
  return p;
}

bool has_define(const db::BuildConfiguration& c, std::string_view name) {
  const auto it = c.properties.find("DCC_Define");
  // Both the list and the name are wrapped in semicolons, so that only whole entries match and the
  // first and last need no special case. In "RELEASE;DEBUGX" a search for DEBUG looks for
  // ";DEBUG;" and finds nothing. A configuration without the property has no defines.
  return it != c.properties.end() && (";" + it->second + ";").find(";" + std::string(name) + ";") != std::string::npos;
}

TEST(LoadWorkspaceTest, FixtureProjectsInSourceOrderEvaluatedForReleaseAndTheMappedPlatform) {
  struct Case {
    std::string file;
    korvex::env::CompilerVersion version;
    korvex::env::Platform platform;
    bool win64x_define;
  };
  // The two manifests list the same group for different targets, so the project table below serves
  // both while version, platform and the CORE_WIN64X define have to differ.
  for (const Case& c : {Case{"Learn.lmproj", korvex::env::CompilerVersion::Delphi12, korvex::env::Platform::Win64x, true},
                        Case{"Legacy.lmproj", korvex::env::CompilerVersion::Delphi7, korvex::env::Platform::Win32, false}}) {
    SCOPED_TRACE(c.file);
    auto ws = load_fixture(c.file);
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->manifest_dir, kGroup + "/docs");
    db::RootDatabase& rdb = ws->host.db();
    EXPECT_EQ(db::env_options::version(rdb), c.version);
    EXPECT_EQ(db::env_options::platform(rdb), c.platform);
    EXPECT_TRUE(db::open_files::get(rdb).empty());

    const db::ProjectList& projects = db::project_group::projects(rdb);
    // Fatal on purpose: the loop below indexes two projects and would read past the end of a
    // shorter list.
    ASSERT_EQ(projects.size(), 2u);
    // Each row gives the name, the main source and the project file, in the order the manifest
    // lists them.
    const std::string expected[][3] = {{"CoreLib", "src/pkg/CoreLib.dpk", "src/pkg/CoreLib.dproj"},
                                       {"DemoApp", "src/app/DemoApp.dpr", "src/app/DemoApp.dproj"}};
    for (size_t i = 0; i < 2; ++i) {
      const db::ProjectData& data = db::project::data(rdb, projects[i]);
      EXPECT_EQ(data.name, expected[i][0]);
      EXPECT_EQ(db::source_file::path(rdb, data.main_source), kGroup + "/" + expected[i][1]);
      EXPECT_EQ(db::source_file::path(rdb, data.project_file), kGroup + "/" + expected[i][2]);
      // One configuration is built per project, for the chosen platform, rather than one for each
      // in the project file. The check also guards the access to the first element.
      ASSERT_EQ(data.configurations.size(), 1u);
      const db::BuildConfiguration& config = data.configurations[0];
      EXPECT_EQ(config.name.view(), "Release");
      EXPECT_EQ(config.platform, c.platform);
      EXPECT_TRUE(has_define(config, "RELEASE"));
      EXPECT_FALSE(has_define(config, "DEBUG"));
      // Evaluated by name: position 2 of the project file's list is OSX32.
      EXPECT_EQ(has_define(config, "CORE_WIN64X"), c.win64x_define);
    }
  }
}

TEST(LoadWorkspaceTest, MissingSourceFailsNamingTheJoinedPath) {
  platform::fs::TempDir dir;
  write(dir / "App.dpr", "program App;\nbegin\nend.\n");
  // The first source exists, so the failure can only come from the second and shows that one
  // missing file fails the whole load.
  auto ws = load(sources({"App.dpr", "..\\Src\\Gone.dpr"}), dir / "Docs.lmproj");
  ASSERT_FALSE(ws);
  // The message keeps the source as typed, backslashes included, after the manifest's folder. It
  // is not the cleaned-up path that successful loads report.
  EXPECT_EQ(ws.error().message(), "File not found: " + dir.path() + "/..\\Src\\Gone.dpr");
}

TEST(LoadWorkspaceTest, SourceForms) {
  platform::fs::TempDir dir;
  // The manifest is placed one level below the sources, so each relative text has to climb out of
  // docs with either kind of slash.
  std::filesystem::create_directories(dir / "docs");
  write(dir / "App.dpr", "program App;\nbegin\nend.\n");
  // SEEN serves as a marker: it turns up in a configuration only if this project file was found
  // and evaluated.
  write(dir / "App.dproj",
        "<Project><PropertyGroup><MainSource>App.dpr</MainSource><DCC_Define>SEEN</DCC_Define></PropertyGroup></Project>");
  // This package deliberately gets no project file beside it.
  write(dir / "Lib.dpk", "package Lib;\nend.\n");

  // The last three lists run in parallel, one entry per expected project. There can be more texts
  // than projects, as repeated sources fall together.
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> names;
    std::vector<std::string> mains;
    std::vector<std::string> project_files;
  };
  // Expected paths start at the root with no "docs/.." in them, so these cases also check that the
  // joined path is normalised.
  const std::string root = dir.path();
  const Case cases[] = {
      // No extension: the project App.dproj beside it, which documents its
      // MainSource.
      {{"..\\App"}, {"App"}, {root + "/App.dpr"}, {root + "/App.dproj"}},
      {{"..\\App.dproj"}, {"App"}, {root + "/App.dpr"}, {root + "/App.dproj"}},
      // The program itself finds its .dproj beside it.
      {{"..\\App.dpr"}, {"App"}, {root + "/App.dpr"}, {root + "/App.dproj"}},
      // No sibling: no configuration, the source is its own project file.
      {{"..\\Lib.dpk"}, {"Lib"}, {root + "/Lib.dpk"}, {root + "/Lib.dpk"}},
      // The same file twice, in any spelling: one project.
      {{"../Lib.dpk", "..\\Lib.dpk", "..\\LIB.DPK"}, {"Lib"}, {root + "/Lib.dpk"}, {root + "/Lib.dpk"}},
      // An absolute text replaces the folder.
      {{root + "/Lib.dpk"}, {"Lib"}, {root + "/Lib.dpk"}, {root + "/Lib.dpk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    auto ws = load(sources(c.texts), dir / "docs/Docs.lmproj");
    ASSERT_TRUE(ws) << ws.error().report();
    db::RootDatabase& rdb = (*ws)->host.db();
    const db::ProjectList& projects = db::project_group::projects(rdb);
    // Compared with the expected names, not with the texts: the three spellings of Lib.dpk, one of
    // them in capitals, must leave one project.
    ASSERT_EQ(projects.size(), c.names.size());
    for (size_t i = 0; i < projects.size(); ++i) {
      const db::ProjectData& data = db::project::data(rdb, projects[i]);
      EXPECT_EQ(data.name, c.names[i]);
      EXPECT_EQ(db::source_file::path(rdb, data.main_source), c.mains[i]);
      EXPECT_EQ(db::source_file::path(rdb, data.project_file), c.project_files[i]);
      // A source without a project file stands in for it, so equal paths mean that there was none
      // and that no configuration is expected.
      const bool has_dproj = c.project_files[i] != c.mains[i];
      ASSERT_EQ(data.configurations.size(), has_dproj ? 1u : 0u);
      if (has_dproj) {
        EXPECT_TRUE(has_define(data.configurations[0], "SEEN"));
      }
    }
  }
}

// Only Delphi project files are documented: anything else fails the load
// before anything is analysed, naming the Source and what to list instead.
TEST(LoadWorkspaceTest, SourcesThatAreNoDelphiProjectAreRefused) {
  platform::fs::TempDir dir;
  std::filesystem::create_directories(dir / "docs");
  std::filesystem::create_directories(dir / "src");
  write(dir / "U.pas", "unit U;\ninterface\nuses V;\nimplementation\nend.\n");
  write(dir / "G.groupproj", "<Project><ItemGroup><Projects Include=\"App.dproj\"/></ItemGroup></Project>");
  write(dir / "NoMain.dproj", "<Project><PropertyGroup><AppType>Console</AppType></PropertyGroup></Project>");
  write(dir / "Unit.dproj", "<Project><PropertyGroup><MainSource>U.pas</MainSource></PropertyGroup></Project>");
  // Ends in the middle of MainSource. The text read so far looks like a usable program name, but
  // the load has to fail on the broken XML instead of using it.
  write(dir / "Cut.dproj", "<Project><PropertyGroup><MainSource>App.dpr");
  write(dir / "Plain", "program Plain;\nbegin\nend.\n");
  write(dir / "notes.txt", "text");
  // The advice shared by the messages that have no more specific hint. Cases with one, such as a
  // unit or a folder, spell out their own ending.
  const std::string list = "list a Delphi project file instead: a program (.dpr), a package (.dpk) or a project (.dproj)";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each message quotes the source exactly as listed, blanks included. /dev/zero exists but has no
  // end, so a load that tried to read it whole would never return; the kind of file has to be
  // looked at first. The unit is refused both when listed directly and when a project names it as
  // MainSource, with different texts.
  const Case cases[] = {
      {"..\\U.pas",
       "The Source `..\\U.pas` is a unit, not a Delphi project; list the program (.dpr), package (.dpk) or project "
       "(.dproj) that uses it instead"},
      {"..\\G.groupproj",
       "The Source `..\\G.groupproj` is a project group; list its projects instead, or have the wizard write them: "
       "LumenarWizard Docs.lmproj -import:..\\G.groupproj"},
      {"..\\src", "The Source `..\\src` is a folder; list the Delphi project files in it instead (.dpr, .dpk or .dproj)"},
      {"", "The Source `` is empty; " + list},
      {"  ", "The Source `  ` is empty; " + list},
      {"/dev/zero", "The Source `/dev/zero` is not a regular file; " + list},
      {"..\\Plain", "The Source `..\\Plain` has no extension and no Delphi project beside it; " + list},
      {"..\\notes.txt", "The Source `..\\notes.txt` is not a Delphi project file; " + list},
      {"..\\NoMain.dproj",
       "The Source `..\\NoMain.dproj` is a Delphi project that names no MainSource; list its program (.dpr) or "
       "package (.dpk) instead"},
      {"..\\Unit.dproj",
       "The Source `..\\Unit.dproj` names the MainSource " + dir.path() + "/docs/../U.pas, which is no program or package; " + list},
      {"..\\Cut.dproj", "The Source `..\\Cut.dproj` cannot be read as a Delphi project\n\nCaused by:\n    0: Failed to "
                         "read project file " + dir.path() + "/docs/..\\Cut.dproj\n    1: *"},
  };
  for (const Case& c : cases) {
    // Each text is loaded in a manifest of its own, so the error can only be about that source.
    auto ws = load(sources({c.text}), dir / "docs/Docs.lmproj");
    ASSERT_FALSE(ws) << c.text;
    const std::string report = ws.error().report();
    // A trailing star marks an expectation that fixes only the beginning; the innermost cause
    // after it is left open. For a report shorter than the prefix, substr returns what there is
    // and the comparison fails with the report printed.
    if (c.error.ends_with("*")) {
      EXPECT_EQ(report.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << report;
    } else {
      EXPECT_EQ(report, c.error);
    }
  }
}

// A .dproj beside a source that cannot be read (binary, a document type,
// cut short) leaves the project without its defines and search paths: a
// warning names the file and where it went wrong, and the load goes on.
TEST(LoadWorkspaceTest, AnUnreadableProjectFileBesideASourceIsAWarning) {
  struct Case {
    std::string dproj;
    std::string where;  // the end of the warning
  };
  // The first text needs its explicit length of 4: it begins with a zero byte, and a constructor
  // that stops there would give an empty string. In the last one the third line has 4 blanks, 12
  // characters of tag and 7 of RELEASE, 23 in all, so the error is placed at column 24, just
  // behind the end.
  const Case cases[] = {
      {std::string("\x00\xff\xfe\x01", 4), "Character U+0000 is not allowed in XML at line 1, column 1"},
      {"<!DOCTYPE Project>\n<Project/>", "Document type declarations are not supported at line 1, column 1"},
      {"<Project>\n  <PropertyGroup>\n    <DCC_Define>RELEASE", "at line 3, column 24"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that no project file from an earlier one lies beside the
    // source.
    platform::fs::TempDir dir;
    write(dir / "App.dpr", "program App;\nbegin\nend.\n");
    // Binary mode writes the bytes as they are; a translated line ending could change the text and
    // the reported position.
    std::ofstream(dir / "App.dproj", std::ios::binary) << c.dproj;
    auto ws = load(sources({"App.dpr"}), dir / "Docs.lmproj");
    ASSERT_TRUE(ws) << ws.error().report();
    ASSERT_EQ((*ws)->warnings.size(), 1u) << c.where;
    const LoadWarning& w = (*ws)->warnings[0];
    // The warning refers to its project by position in the list, and there is just one.
    EXPECT_EQ(w.project, 0u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Together with the ending below it pins the file and the place.
    EXPECT_EQ(w.text.rfind("The Delphi project file " + dir.path() + "/App.dproj is not read, so its defines and "
                           "search paths are not used: ", 0), 0u) << w.text;
    EXPECT_TRUE(w.text.ends_with(c.where)) << w.text;
  }
  // A well-formed one says nothing.
  platform::fs::TempDir dir;
  write(dir / "App.dpr", "program App;\nbegin\nend.\n");
  // The counterpart: a readable project file that defines nothing. No warning here means that the
  // ones above come from the failed read and not from the missing defines.
  write(dir / "App.dproj", "<Project><PropertyGroup/></Project>");
  auto ws = load(sources({"App.dpr"}), dir / "Docs.lmproj");
  ASSERT_TRUE(ws);
  EXPECT_TRUE((*ws)->warnings.empty());
}

// Outside input that names the same files over and over, or many copies of a
// project whose properties double line after line, must not multiply what
// one project costs: one project per distinct source, one evaluation per
// project file, one expansion budget for the whole load.
TEST(LoadWorkspaceTest, RepeatedSourcesAndCopiedProjectsShareTheLoadBudget) {
  platform::fs::TempDir dir;
  // Each property ends at 1 MiB (the cap of one value), 40 of them: the
  // evaluation stops at its own cap of 32 MiB.
  std::string dproj = "<Project><PropertyGroup>";
  for (int p = 0; p < 40; ++p) {
    // Starts at 16 characters and is doubled 16 times by the lines below: 16 times 65,536 is
    // 1,048,576, exactly 1 MiB.
    dproj += fmt::format("<P{0}>xxxxxxxxxxxxxxxx</P{0}>", p);
    for (int i = 0; i < 16; ++i) dproj += fmt::format("<P{0}>$(P{0})$(P{0})</P{0}>", p);
  }
  // The define stands after all the doubling, so finding SEEN later shows that the properties
  // behind the point where expansion stops are still read.
  dproj += "<DCC_Define>SEEN</DCC_Define></PropertyGroup></Project>";
  write(dir / "A.dpr", "program A;\nbegin\nend.\n");
  // A.dpr and A.dpk differ only in their extension and so share A.dproj: two projects, but a
  // single evaluation.
  write(dir / "A.dpk", "package A;\nend.\n");
  write(dir / "A.dproj", dproj);
  // The repeats must fall together into one project. With A.dpk and the 12 copies that leaves 14
  // projects out of 20,013 listed sources.
  std::vector<std::string> texts(20'000, "A.dpr");
  texts.push_back("A.dpk");
  constexpr int kCopies = 12;
  for (int i = 0; i < kCopies; ++i) {
    const std::string name = fmt::format("C{}", i);
    write(dir / (name + ".dpr"), "program C;\nbegin\nend.\n");
    write(dir / (name + ".dproj"), dproj);
    texts.push_back(name + ".dpr");
  }

  // Created before the load, since it has to be in place to record what the load logs; the
  // evaluations are counted from those records.
  support::log::Capture log;
  auto ws = load(sources(texts), dir / "Docs.lmproj");
  ASSERT_TRUE(ws) << ws.error().report();
  db::RootDatabase& rdb = (*ws)->host.db();
  const db::ProjectList& projects = db::project_group::projects(rdb);
  ASSERT_EQ(projects.size(), 2u + kCopies);
  // The first mention decides the position, so the repeated program comes before the package
  // listed after it.
  EXPECT_EQ(db::source_file::path(rdb, db::project::data(rdb, projects[0]).main_source), dir / "A.dpr");
  EXPECT_EQ(db::source_file::path(rdb, db::project::data(rdb, projects[1]).main_source), dir / "A.dpk");

  size_t evaluations_of_a = 0;
  // The blank after the file name ends it, so only messages that begin with exactly this path are
  // counted.
  for (const support::log::Record& r : log.records())
    if (r.target == "korvex_server::server::workspace" && r.message.starts_with(dir / "A.dproj ")) ++evaluations_of_a;
  EXPECT_EQ(evaluations_of_a, 1u);

  size_t total = 0, expanded = 0;
  for (db::Project p : projects) {
    const db::ProjectData& data = db::project::data(rdb, p);
    ASSERT_EQ(data.configurations.size(), 1u);
    EXPECT_TRUE(has_define(data.configurations[0], "SEEN"));
    // Adds up the length of every property value, which is what expansion makes large.
    size_t size = 0;
    for (const auto& [name, value] : data.configurations[0].properties) size += value.size();
    total += size;
    // No line of the project file gives a property more than 16 characters as written, while one
    // expanded value reaches 1 MiB. A total above that therefore marks a project whose values were
    // expanded.
    if (size > (size_t{1} << 20)) ++expanded;
  }
  // A few projects get their values expanded in full; the rest keep them
  // as written, with a warning.
  EXPECT_GE(expanded, 3u);
  // The slack of 40 MiB equals forty values of 1 MiB, all the doubled properties of one project,
  // so the sum may pass the shared budget by about one project but not by one for each copy.
  EXPECT_LE(total, korvex::msbuild::kMaxLoadExpansion + (size_t{40} << 20));
  EXPECT_TRUE(log.contains("kept unexpanded"));
}

TEST(LoadWorkspaceTest, EnumerationsMapByName) {
  using korvex::env::CompilerVersion;
  using korvex::env::Platform;
  // Delphi1, Delphi5 and also the later Delphi8 map to Delphi7, while the samples from Delphi2005
  // on map to the version of the same name.
  const std::pair<ManifestCompilerVersion, CompilerVersion> versions[] = {
      {ManifestCompilerVersion::Delphi1, CompilerVersion::Delphi7},
      {ManifestCompilerVersion::Delphi5, CompilerVersion::Delphi7},
      {ManifestCompilerVersion::Delphi8, CompilerVersion::Delphi7},
      {ManifestCompilerVersion::Delphi2005, CompilerVersion::Delphi2005},
      {ManifestCompilerVersion::DelphiXE5, CompilerVersion::DelphiXE5},
      {ManifestCompilerVersion::Delphi13, CompilerVersion::Delphi13},
  };
  for (auto [from, to] : versions) EXPECT_EQ(map_compiler_version(from), to) << manifest::compiler_version_name(from);
  // Goes through every target platform and compares names, not numbers, so the two enumerations
  // may be ordered differently but a wrong pairing shows up.
  for (size_t i = 0; i < manifest::kTargetPlatformCount; ++i) {
    const auto p = static_cast<TargetPlatform>(i);
    EXPECT_EQ(korvex::env::variant_name(map_target_platform(p)), manifest::target_platform_name(p));
  }
  // Compares enumerators directly, which does not depend on the name functions used in the loop
  // above.
  EXPECT_EQ(map_target_platform(TargetPlatform::Win64x), Platform::Win64x);
  EXPECT_EQ(map_target_platform(TargetPlatform::iOSSimulatorArm64), Platform::iOSSimulatorArm64);
}

}  // namespace
}  // namespace lumenar::workspace
