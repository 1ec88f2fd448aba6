/*
 * Pins down what the project and project group readers take from XML and how they report bad
 * input. Most tests pass a short text to read_project_file or read_project_group_file and compare
 * the resulting fields, or the error message when the text must be refused. The project reader
 * evaluates no conditions: it takes values from fixed places in the document, which is why many
 * rows put a decoy beside the element that counts.
 */
#include "korvex/msbuild/project_file.h"

#include <gtest/gtest.h>

namespace korvex::msbuild {
namespace {

// Wraps first_group in the first PropertyGroup and puts rest after it, inside the root. A parse
// failure is recorded and an empty ProjectFile returned, so the caller's checks still run; ASSERT
// can't be used in a function that returns a value.
ProjectFile read(std::string_view first_group, std::string_view rest = "") {
  std::string text = "<Project xmlns='http://schemas.microsoft.com/developer/msbuild/2003'><PropertyGroup>" +
                     std::string(first_group) + "</PropertyGroup>" + std::string(rest) + "</Project>";
  auto file = read_project_file(text);
  EXPECT_TRUE(file.ok()) << file.error().message();
  return file.ok() ? std::move(*file) : ProjectFile{};
}

TEST(ProjectFile, SingleValuedFields) {
  ProjectFile f = read(
      "<ProjectGuid>{A}</ProjectGuid><ProjectGuid>{B}</ProjectGuid>"
      "<MainSource>C:\\Work\\App.dpr</MainSource><AppType>Console</AppType>"
      "<FrameworkType>FMX</FrameworkType><Platform>Win64</Platform>"
      "<Config Condition=\"'$(Config)'==''\">  Debug\n</Config>");
  // The first of two ProjectGuid elements wins.
  EXPECT_EQ(f.project_guid, "{A}");
  EXPECT_EQ(f.main_source, "C:/Work/App.dpr");
  // Derived from the main source, not read from an element: C:/Work/App.dpr loses its folder and
  // extension.
  EXPECT_EQ(f.name, "App");
  EXPECT_EQ(f.application_type, "Console");
  EXPECT_EQ(f.framework_type, "FMX");
  EXPECT_EQ(f.current_platform, "Win64");
  // The configuration text is trimmed, here of two leading spaces and a newline.
  EXPECT_EQ(f.current_config, "Debug");
}

TEST(ProjectFile, AbsentAndEmptyElements) {
  struct Case {
    std::string_view group;
    std::string config, platform, app_type;
    std::optional<std::string> framework;
  };
  const Case cases[] = {
      {"", "", "Win32", "", std::nullopt},
      {"<Platform/><FrameworkType></FrameworkType><AppType/>", "", "Win32", "", std::nullopt},
      // An empty Config wins over Configuration.
      {"<Config/><Configuration>Release</Configuration>", "", "Win32", "", std::nullopt},
      {"<Configuration>  Release  </Configuration>", "Release", "Win32", "", std::nullopt},
      {"<Configuration>Release</Configuration><Config>Debug</Config>", "Debug", "Win32", "", std::nullopt},
      // Texts other than the configuration are taken as written.
      {"<Platform> Win64 </Platform><AppType> Library</AppType>", "", " Win64 ", " Library", std::nullopt},
      // A first child that is not text gives no text.
      {"<Platform><!-- c -->Win64</Platform>", "", "Win32", "", std::nullopt},
      {"<Platform><![CDATA[Win]]>64</Platform>", "", "Win64", "", std::nullopt},
  };
  for (const Case& c : cases) {
    ProjectFile f = read(c.group);
    EXPECT_EQ(f.current_config, c.config) << c.group;
    // Win32 is the default whenever the element is absent or yields no text. CDATA and the text
    // right after it count as one run, so Win and 64 join to Win64, whereas a leading comment
    // hides the text behind it.
    EXPECT_EQ(f.current_platform, c.platform) << c.group;
    EXPECT_EQ(f.application_type, c.app_type) << c.group;
    // An empty FrameworkType gives no value, just like an absent one; AppType gives an empty
    // string in both cases.
    EXPECT_EQ(f.framework_type, c.framework) << c.group;
  }
}

TEST(ProjectFile, OnlyTheFirstPropertyGroupCounts) {
  ProjectFile f = read("<MainSource>Lib.dpk</MainSource>",
                       "<PropertyGroup Condition=\"'$(Cfg_1)'!=''\"><Platform>Win64</Platform>"
                       "<AppType>Package</AppType></PropertyGroup>");
  // The second group's Win64 and Package are passed over, so platform and application type keep
  // their defaults.
  EXPECT_EQ(f.current_platform, "Win32");
  EXPECT_EQ(f.application_type, "");
  EXPECT_EQ(f.name, "Lib");
  // A conditioned first group is read all the same.
  auto g = read_project_file("<Project><PropertyGroup Condition=\"'a'=='b'\"><AppType>X</AppType></PropertyGroup></Project>");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->application_type, "X");
}

TEST(ProjectFile, PlatformsAndConfigurations) {
  ProjectFile f = read("",
                       "<ItemGroup><BuildConfiguration Include='BASE'/><BuildConfiguration Include='Debug'/>"
                       "<DCCReference Include='x.pas'/><BuildConfiguration/><BuildConfiguration Include='Release'/>"
                       "</ItemGroup><ItemGroup><BuildConfiguration Include='Later'/></ItemGroup>"
                       "<ProjectExtensions><BorlandProject><Platforms>"
                       "<Platform value='Win32'>True</Platform><Platform value='Win64'>False</Platform>"
                       "<Platform>Linux64</Platform><Other value='OSX64'/>"
                       "</Platforms></BorlandProject></ProjectExtensions>");
  // BASE is left out, as is the entry without Include, and the second ItemGroup isn't read at all.
  // The parentheses keep the preprocessor from splitting the macro arguments at the comma inside
  // the braces.
  EXPECT_EQ(f.configurations, (std::vector<std::string>{"Debug", "Release"}));
  // The value attribute decides: Win64 is listed although its text is False, while Linux64, given
  // only as text, and the Other element are not.
  EXPECT_EQ(f.platforms, (std::vector<std::string>{"Win32", "Win64"}));
  EXPECT_TRUE(read("", "<ProjectExtensions><BorlandProject/></ProjectExtensions>").platforms.empty());
}

TEST(ProjectFile, RootNameAndNamespacesDoNotMatter) {
  auto f = read_project_file(
      "<x:Anything xmlns:x='urn:a'><x:PropertyGroup><x:AppType p:q='1' xmlns:p='urn:p'>GUI</x:AppType>"
      "</x:PropertyGroup><x:ItemGroup><x:BuildConfiguration Include='Debug' x:Include='Shadow'/>"
      "<x:BuildConfiguration x:Include='Prefixed'/></x:ItemGroup></x:Anything>");
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->application_type, "GUI");
  // Elements match by local name under any prefix, but only an unprefixed Include counts, so
  // Shadow and Prefixed are both ignored.
  EXPECT_EQ(f->configurations, (std::vector<std::string>{"Debug"}));
}

TEST(ProjectFile, Errors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"<Project><ItemGroup/></Project>", "No PropertyGroup found"},
      {"<Project><PropertyGroup></Project>", "line 1, column"},
      {"<!DOCTYPE Project [<!ENTITY x 'y'>]><Project><PropertyGroup/></Project>", "Document type"},
      {"", "No root element found"},
      {"<Project/><Project/>", "Multiple root elements"},
      {"<Project><PropertyGroup>\n<X>&unknown;</X></PropertyGroup></Project>", "line 2"},
      {"text<Project/>", "line 1, column 1"},
      {"<Project><PropertyGroup Condition=\"1\"\n Condition=\"2\"/></Project>",
       "Duplicate attribute 'Condition' at line 2, column 2"},
  };
  for (const Case& c : cases) {
    auto f = read_project_file(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    // Only a part of the message is compared, so rows can pin a position or a phrase without
    // fixing the whole wording.
    EXPECT_NE(f.error().message().find(c.message), std::string::npos) << c.text << ": " << f.error().message();
  }
}

TEST(ProjectFile, DeepNestingIsAnErrorNotACrash) {
  std::string text = "<Project><PropertyGroup/>";
  for (int i = 0; i < 100000; ++i) text += "<a>";
  auto f = read_project_file(text);
  ASSERT_FALSE(f.ok());
  EXPECT_NE(f.error().message().find("line 1"), std::string::npos) << f.error().message();
}

TEST(ProjectFile, ErrorsNameTheFile) {
  auto f = read_project_file("<Project>\n  <PropertyGroup>\n</Project>", "C:\\Work\\App.dproj");
  ASSERT_FALSE(f.ok());
  // When a path is passed, the message names the file as given and the parse error moves to the
  // causes. Without a path, as in the Errors test, the parse error is the message itself.
  EXPECT_EQ(f.error().message(), "Failed to read project file C:\\Work\\App.dproj");
  EXPECT_EQ(f.error().causes(),
            std::vector<std::string>{"Mismatched end tag: expected `</PropertyGroup>`, found `</Project>` at line 3, column 1"});
  auto g = read_project_group_file("<Project><ItemGroup>", "/w/All.groupproj");
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message(), "Failed to read project file /w/All.groupproj");
  EXPECT_EQ(g.error().causes().size(), 1u);
  // Passing a path changes nothing for a file that reads well.
  EXPECT_TRUE(read_project_file("<Project><PropertyGroup/></Project>", "x.dproj").ok());
}

TEST(ProjectGroup, Entries) {
  auto entries = read_project_group_file(
      "<Project><ItemGroup>"
      "<Projects Include='Lib\\Core.dproj'><Dependencies> ;Lib\\Core.dproj;; Tools.dproj ;</Dependencies>"
      "<Dependencies>Ignored.dproj</Dependencies></Projects>"
      "<Projects><Dependencies>A.dproj</Dependencies></Projects>"
      "<Projects Include='Empty.dproj'><Dependencies/></Projects>"
      "<Projects Include='Blank.dproj'><Dependencies> \n\t </Dependencies></Projects>"
      "<Projects Include='Wide.dproj'><Dependencies>\u2003X.dproj\u00a0</Dependencies></Projects>"
      "</ItemGroup><PropertyGroup/><ItemGroup><Projects Include='Second\\Group.dproj'/></ItemGroup></Project>");
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  // Dependencies are split at semicolons, trimmed and stripped of empty pieces, so the first list,
  // with five pieces, keeps two. Only the first Dependencies element counts, an entry without
  // Include stays with an empty path, and trimming covers Unicode spaces such as U+2003 and
  // U+00A0. Unlike BuildConfiguration in a project file, entries come from every ItemGroup.
  const std::vector<ProjectGroupEntry> expected = {
      {"Lib/Core.dproj", {"Lib/Core.dproj", "Tools.dproj"}},
      {"", {"A.dproj"}},
      {"Empty.dproj", {}},
      {"Blank.dproj", {}},
      {"Wide.dproj", {"X.dproj"}},
      {"Second/Group.dproj", {}},
  };
  EXPECT_EQ(*entries, expected);
  EXPECT_FALSE(read_project_group_file("<Project>").ok());
}

TEST(ProjectFileKind, Extensions) {
  EXPECT_EQ(extension(ProjectFileKind::GroupProj), "groupproj");
  EXPECT_EQ(extension(ProjectFileKind::DProj), "dproj");
  EXPECT_EQ(extension(ProjectFileKind::Other), std::nullopt);
}

}  // namespace
}  // namespace korvex::msbuild
