/*
 * Follows a project from a path on disk to an entry in the source list. The path helpers are
 * checked first as tables, since the readers and AddProjects give results that depend on their
 * rules for joining and shortening. The fixture then writes small project and group files of
 * several formats and checks which main sources come out, how errors are reported and how
 * duplicates are dropped. The last test covers the names and placeholders of a new project.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "wizard/doc_project.h"
#include "wizard/errors.h"
#include "wizard/paths.h"
#include "wizard/project_readers.h"
#include "wizard/tests/test_util.h"

namespace wizard {
namespace {

using wizard::testing::WriteFile;

TEST(WizardPaths, MakeRelativePathTable) {
  // Relative results use backslashes even for POSIX paths. Windows paths are matched without
  // regard to case, POSIX paths with it. From C:\Docs\a\b to c:\docs\X.dpr the common part is
  // C:\Docs, so two steps up give ..\..\X.dpr. Where there is no common root, or the base is empty
  // or relative, the target comes back unchanged.
  const struct {
    const char* from;
    const char* to;
    const char* want;
  } rows[] = {
      {"C:\\Docs", "C:\\Docs\\src\\Project1.dpr", ".\\src\\Project1.dpr"},
      {"C:\\Docs", "C:\\lib\\Package1.dpk", "..\\lib\\Package1.dpk"},
      {"C:\\Docs\\a\\b", "c:\\docs\\X.dpr", "..\\..\\X.dpr"},
      {"C:\\Docs\\", "C:\\Docs\\App.dpr", ".\\App.dpr"},
      {"C:\\Docs", "D:\\Work\\App.dpr", "D:\\Work\\App.dpr"},
      {"\\\\srv\\share\\docs", "\\\\SRV\\Share\\src\\A.dpr", "..\\src\\A.dpr"},
      {"\\\\srv\\share", "\\\\other\\share\\A.dpr", "\\\\other\\share\\A.dpr"},
      {"/home/u/docs", "/home/u/docs/App.dpr", ".\\App.dpr"},
      {"/home/u/docs", "/home/u/src/App.dpr", "..\\src\\App.dpr"},
      {"/home/u/docs", "/opt/App.dpr", "..\\..\\..\\opt\\App.dpr"},
      {"/home/u/Docs", "/home/u/docs/App.dpr", "..\\docs\\App.dpr"},
      {"/home/u", "C:\\Work\\App.dpr", "C:\\Work\\App.dpr"},
      {"C:\\Work", "/home/u/App.dpr", "/home/u/App.dpr"},
      {"", "/home/u/App.dpr", "/home/u/App.dpr"},
      {"docs", "docs\\App.dpr", "docs\\App.dpr"},
  };
  for (const auto& row : rows) EXPECT_EQ(MakeRelativePath(row.from, row.to), row.want) << row.from << " -> " << row.to;
}

TEST(WizardPaths, CombinePathTable) {
  // An absolute base has its dots resolved and sets the separator: /home/u/docs with
  // ..\src\App.dpr gives /home/u/src/App.dpr. A relative base is only joined, so Doc with ..\Html
  // keeps its dots. An absolute path ignores the base.
  const struct {
    const char* base;
    const char* path;
    const char* want;
  } rows[] = {
      {"Doc", "Html", "Doc\\Html"},
      {"Doc", "..\\Html", "Doc\\..\\Html"},
      {"C:\\Proj", "C:\\Out", "C:\\Out"},
      {"C:\\Work\\App", "Project1.dpr", "C:\\Work\\App\\Project1.dpr"},
      {"C:\\Work\\App", "..\\Shared\\Lib.dpk", "C:\\Work\\Shared\\Lib.dpk"},
      {"C:\\Work\\App", ".\\src\\.\\A.dpr", "C:\\Work\\App\\src\\A.dpr"},
      {"C:\\Work\\App", "\\Root.dpr", "\\Root.dpr"},
      {"C:\\Work\\App", "x", "x"},
      {"/home/u/docs", "..\\src\\App.dpr", "/home/u/src/App.dpr"},
      {"/home/u/docs", "./out", "/home/u/docs/out"},
      {"/home/u/docs", "/opt/App.dpr", "/opt/App.dpr"},
      {"", "Html", "Html"},
  };
  for (const auto& row : rows) EXPECT_EQ(CombinePath(row.base, row.path), row.want) << row.base << " + " << row.path;
}

TEST(WizardPaths, FileNamePartsAndEnvironmentTable) {
  EXPECT_EQ(ExtractFileDir("/home/u/App.lmproj"), "/home/u");
  EXPECT_EQ(ExtractFileDir("/App.lmproj"), "/");
  EXPECT_EQ(ExtractFileDir("C:\\Docs\\App.lmproj"), "C:\\Docs");
  EXPECT_EQ(ExtractFileDir("C:\\App.lmproj"), "C:\\");
  EXPECT_EQ(ExtractFileDir("App.lmproj"), "");
  EXPECT_EQ(ChangeFileExt("C:\\Docs\\App", ".lmproj"), "C:\\Docs\\App.lmproj");
  EXPECT_EQ(ChangeFileExt("/home/u/App.groupproj", ".lmproj"), "/home/u/App.lmproj");
  // The dot belongs to a folder, so the name has no extension and the new one is appended.
  EXPECT_EQ(ChangeFileExt("/home/u.v/App", ".lmproj"), "/home/u.v/App.lmproj");

  ::setenv("WIZARD_TEST_DIR", "/tmp/w dir", 1);
  ::unsetenv("WIZARD_TEST_UNSET");
  // An unset variable stays as written, and its closing percent sign can open the next name. In
  // the fifth row WIZARD_TEST_UNSET is kept with its first percent sign, and the second one starts
  // WIZARD_TEST_DIR, which is expanded.
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {"%WIZARD_TEST_DIR%\\out", "/tmp/w dir\\out"},
      {"%WIZARD_TEST_UNSET%\\out", "%WIZARD_TEST_UNSET%\\out"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"a%WIZARD_TEST_UNSET%WIZARD_TEST_DIR%b", "a%WIZARD_TEST_UNSET/tmp/w dirb"},
      {"%WIZARD_TEST_DIR%%WIZARD_TEST_DIR%", "/tmp/w dir/tmp/w dir"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ExpandEnvironmentVariables(row.text), row.want) << row.text;
}

constexpr const char* kReadersDproj = R"(<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <ProjectGuid>{1}</ProjectGuid>
    <MainSource>%s</MainSource>
  </PropertyGroup>
</Project>)";

// Puts the main source in place of the two characters %s in the template. The text goes in
// unescaped, so it must not contain markup characters.
std::string ReadersDproj(const std::string& main_source) {
  std::string text = kReadersDproj;
  text.replace(text.find("%s"), 2, main_source);
  return text;
}

// Gives each test its own temporary tree, as GoogleTest builds a new fixture object per test. The
// folder goes with dir_, so paths from Write are good only within the test.
class WizardReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    std::filesystem::create_directories(root_ + "/Work/App");
    std::filesystem::create_directories(root_ + "/Work/Shared");
    std::filesystem::create_directories(root_ + "/Docs");
  }
  // Returns the full path, so a test can hand the file straight to a reader and compare error
  // details with it.
  std::string Write(const std::string& rel, const std::string& text) {
    WriteFile(root_ + "/" + rel, text);
    return root_ + "/" + rel;
  }
  platform::fs::TempDir dir_;
  std::string root_;
};

TEST_F(WizardReaders, MainSourcesOfProjects) {
  const std::string rel = Write("Work/App/App.dproj", ReadersDproj("Project1.dpr"));
  const std::string up = Write("Work/App/Lib.dproj", ReadersDproj("..\\Shared\\Lib.dpk"));
  const std::string abs = Write("Work/App/Abs.dproj", ReadersDproj("/opt/Abs.dpr"));
  const std::string none = Write("Work/App/None.dproj",
                                 "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"/>");
  // Without the MSBuild namespace nothing matches.
  const std::string plain = Write("Work/App/Plain.dproj", "<Project><PropertyGroup><MainSource>P.dpr</MainSource>"
                                                          "</PropertyGroup></Project>");
  const std::string bds = Write("Work/App/Old.bdsproj", R"(<?xml version="1.0" encoding="utf-8"?>
<BorlandProject>
  <PersonalityInfo><Option><Option Name="Personality">Delphi.Personality</Option></Option></PersonalityInfo>
  <Delphi.Personality>
    <Source>
      <Source Name="MainSource">Old.dpr</Source>
    </Source>
  </Delphi.Personality>
</BorlandProject>)");
  EXPECT_EQ(GetMainSourceFile(rel), root_ + "/Work/App/Project1.dpr");
  // The name is resolved against the project file's folder: from Work/App the two dots lead to
  // Work/Shared. The source itself does not have to exist.
  EXPECT_EQ(GetMainSourceFile(up), root_ + "/Work/Shared/Lib.dpk");
  EXPECT_EQ(GetMainSourceFile(abs), "/opt/Abs.dpr");
  // A well-formed project without a main source gives an empty text, not an exception.
  EXPECT_EQ(GetMainSourceFile(none), "");
  EXPECT_EQ(GetMainSourceFile(plain), "");
  EXPECT_EQ(GetMainSourceFile(bds), root_ + "/Work/App/Old.dpr");
  // A main source stands for itself. The path is returned by its extension, in any case, though no
  // such file was written.
  EXPECT_EQ(GetMainSourceFile("/x/Y.DPK"), "/x/Y.DPK");
  EXPECT_EQ(GetMainSourceFile("/x/Y.pas"), "");
  EXPECT_TRUE(IsProjectFile("a.DProj"));
  EXPECT_FALSE(IsProjectFile("a.groupproj"));
  EXPECT_TRUE(IsMainSourceFile("a.Dpr"));
}

TEST_F(WizardReaders, GroupsOfEveryGeneration) {
  const std::string groupproj = Write("Work/All.groupproj", R"(<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <ItemGroup>
    <Projects Include="App\App.dproj"/>
    <Projects Include="Cpp\Tool.cbproj"/>
    <Projects Include="..\Other\Lib.DPROJ"/>
  </ItemGroup>
</Project>)");
  const std::string bdsgroup = Write("Work/All.bdsgroup", R"(<?xml version="1.0" encoding="utf-8"?>
<BorlandProject>
  <Default.Personality>
    <Projects>
      <Projects Name="App.exe">App\App.bdsproj</Projects>
      <Projects Name="Tool.exe">Tool\Tool.bdsproj</Projects>
      <Projects Name="Targets">App.exe Tool.exe</Projects>
    </Projects>
  </Default.Personality>
</BorlandProject>)");
  // Two blanks between the targets: an empty target, skipped. ANSI text.
  const std::string bpg = Write("Work/All.bpg",
                                "#---\r\nVERSION = BWS.01\r\n"
                                "PROJECTS = App.exe  Lib.bpl Missing.exe\r\n"
                                "#---\r\ndefault: $(PROJECTS)\r\n"
                                "App.exe: App\\App.dpr\r\n  $(DCC)\r\n\r\n"
                                "lib.BPL:  Lib\\Lib\xE9.dpk \r\n  $(DCC)\r\n");
  const std::string no_targets = Write("Work/None.bpg", "VERSION = BWS.01\r\nPROJECTS= App.exe\r\nApp.exe: App.dpr\r\n");
  const std::string other = Write("Work/readme.txt", "x");

  std::vector<std::string> projects;
  EXPECT_TRUE(ReadProjectGroup(groupproj, projects));
  // The .cbproj entry is left out, while .DPROJ is accepted in capitals and keeps its spelling.
  // Neither listed project was written, so reading a group does not open them.
  EXPECT_EQ(projects, (std::vector<std::string>{root_ + "/Work/App/App.dproj", root_ + "/Other/Lib.DPROJ"}));
  projects.clear();
  EXPECT_TRUE(ReadProjectGroup(bdsgroup, projects));
  // The entry named Targets lists the targets and is no project, so it must not turn up as a path.
  EXPECT_EQ(projects, (std::vector<std::string>{root_ + "/Work/App/App.bdsproj", root_ + "/Work/Tool/Tool.bdsproj"}));
  projects.clear();
  EXPECT_TRUE(ReadProjectGroup(bpg, projects));
  // Three targets give two projects. Lib.bpl finds its rule lib.BPL despite the case, the blank
  // after the path is cut, and the ANSI byte E9 arrives as UTF-8. Missing.exe has no rule and is
  // dropped.
  EXPECT_EQ(projects, (std::vector<std::string>{root_ + "/Work/App/App.dpr", root_ + "/Work/Lib/Lib\u00E9.dpk"}));
  projects.clear();
  // The result says that the file is a group of a known kind, not that it holds projects; a group
  // with none still returns true.
  EXPECT_TRUE(ReadProjectGroup(no_targets, projects));
  EXPECT_TRUE(projects.empty());
  // An unknown extension is reported by false, without an exception.
  EXPECT_FALSE(ReadProjectGroup(other, projects));
}

TEST_F(WizardReaders, MissingAndMalformedFilesNameFileLineAndColumn) {
  const struct {
    const char* name;
    std::string file;
    std::string text;  // empty: not written
    // A line of 0 marks an error without a position, as for a file that cannot be opened. In the
    // .bdsproj row the error is the entity nbsp, which HTML defines but plain XML does not.
    int line;
  } rows[] = {
      {"missing .dproj", "Work/Gone.dproj", "", 0},
      {"missing .bpg", "Work/Gone.bpg", "", 0},
      {"malformed .dproj", "Work/Bad.dproj", "<Project>\n  <PropertyGroup>\n</Project>", 3},
      {"malformed .groupproj", "Work/Bad.groupproj", "<Project>\n<ItemGroup><Projects Include=\"a></ItemGroup>", 2},
      {"malformed .bdsproj", "Work/Bad.bdsproj", "<BorlandProject>&nbsp;</BorlandProject>", 1},
      {"malformed .bdsgroup", "Work/Bad.bdsgroup", "\n\n<BorlandProject", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows without text only build the path, so the reader meets a file that does not exist.
    const std::string path = row.text.empty() ? root_ + "/" + row.file : Write(row.file, row.text);
    std::vector<std::string> projects;
    try {
      if (IsProjectGroupFile(path)) {
        ReadProjectGroup(path, projects);
      } else {
        GetMainSourceFile(path);
      }
      ADD_FAILURE() << "read";
    } catch (const EProjectFileError& e) {
      EXPECT_EQ(e.FileName(), path);
      EXPECT_EQ(e.Line(), row.line) << e.Message();
      if (row.line > 0) {
        EXPECT_GT(e.Column(), 0) << e.Message();
      }
      EXPECT_NE(e.Message().find(path), std::string::npos);
    }
    // A failed read must not leave part of a group in the caller's list.
    EXPECT_TRUE(projects.empty());
  }
}

TEST_F(WizardReaders, AddingProjectsKeepsOneEntryPerMainSource) {
  Write("Work/App/App.dproj", ReadersDproj("App.dpr"));
  Write("Work/App/None.dproj", "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"/>");
  Write("Work/Shared/Lib.dproj", ReadersDproj("Lib.dpk"));
  const std::string group = Write("Work/All.groupproj", R"(<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <ItemGroup><Projects Include="App\App.dproj"/><Projects Include="Shared\Lib.dproj"/><Projects Include="App\None.dproj"/></ItemGroup>
</Project>)");
  TDocumentationProject p;
  // The file is never written; only its folder matters, as the base for the relative paths below.
  p.FileName = root_ + "/Docs/App.lmproj";
  const std::vector<std::string> names = {root_ + "/Work/App/App.dproj", group, root_ + "/Work/App/App.dproj",
                                          root_ + "/Work/App/APP.dpr", root_ + "/Work/readme.txt",
                                          root_ + "/Work/App/None.dproj"};
  // Six names end as two entries. App.dproj gives App.dpr; the group brings it again together with
  // Lib.dpk; APP.dpr differs only in case; readme.txt is neither project nor group; None.dproj has
  // no main source.
  p.AddProjects(names);
  EXPECT_EQ(p.Sources, (std::vector<std::string>{"..\\Work\\App\\App.dpr", "..\\Work\\Shared\\Lib.dpk"}));
  // An absolute path is matched against the relative entries, and case is ignored even for POSIX
  // paths.
  EXPECT_TRUE(p.ContainsSource(root_ + "/Work/Shared/lib.dpk"));
  EXPECT_FALSE(p.ContainsSource(root_ + "/Work/Shared/Other.dpk"));

  // A group that fails half-way adds nothing.
  const std::vector<std::string> failing = {root_ + "/Work/App/App2.dpr", root_ + "/Work/Missing.dproj"};
  // The first name is valid by its extension alone, and the second fails on reading. The size
  // below stays 2, so nothing may be added until every name has been read.
  EXPECT_THROW(p.AddProjects(failing), EProjectFileError);
  EXPECT_EQ(p.Sources.size(), 2u);

  // Without a project file name the absolute path is kept.
  TDocumentationProject unnamed;
  // Relative paths need the project's folder as a base, and an unnamed project has none.
  unnamed.AddProject(root_ + "/Work/App/App.dproj");
  EXPECT_EQ(unnamed.Sources, (std::vector<std::string>{root_ + "/Work/App/App.dpr"}));
}

TEST(WizardProject, InitFromFileNameAndPlaceholders) {
  TDocumentationProject p;
  p.InitFromFileName("/home/u/My App-2.lmproj");
  EXPECT_EQ(p.Title, "My App-2");
  EXPECT_EQ(p.Outputs.Html.OutputDirectory, "build\\docs\\html");
  EXPECT_EQ(p.Outputs.Chm.OutputFileName, "build\\docs\\chm\\My App-2.chm");
  EXPECT_EQ(p.Outputs.MSHelp2.OutputFileName, "build\\docs\\mshelp2\\My App-2.HxS");
  // Blank and hyphen are dropped so that the namespace is a plain identifier: "My App-2" becomes
  // "MyApp2".
  EXPECT_EQ(p.Outputs.MSHelp2.Namespace, "MyApp2");
  EXPECT_EQ(p.Outputs.HelpAndManual.OutputFileName, "build\\docs\\hm\\My App-2.hmxp");
  EXPECT_TRUE(p.Outputs.Chm.Active);
  EXPECT_FALSE(p.Outputs.HelpAndManual.Active);
  // The path only supplies names; the project is not tied to the file by this call.
  EXPECT_EQ(p.FileName, "");

  p.Author = "Ann <%Email%>";
  p.Email = "a@x";
  p.Copyright = "(c) <%Year%> <%author%>";
  EXPECT_EQ(p.ExpandPlaceholders("<%TITLE%> by <%Author%>; <%copyright%> <%Comment%><%Unknown%>"),
            "My App-2 by Ann a@x; (c) <%Year%> <%author%> <%Unknown%>");
  // Letters, digits and the underscore stay; the hyphen, the blank and the non-ASCII letter go.
  EXPECT_EQ(StripToIdentifier("a-b_c 9\u00E9"), "ab_c9");
  // The number is the position among the outputs, counted from 0: HTML, CHM, MSHelp2, Help &
  // Manual.
  EXPECT_EQ(OutputTypeFromName("helpandmanual"), 3);
  EXPECT_EQ(OutputTypeFromName("PDF"), std::nullopt);
}

}  // namespace
}  // namespace wizard
