/*
 * Checks the way from raw parameters to a start plan and a saved project. The table covers parsing
 * alone; the other tests pass the parsed result to PrepareStart, and the import test then loads
 * the saved file again to see what was written. Its files live in a temporary folder, so the
 * import reads real ones.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "wizard/command_line.h"
#include "wizard/doc_project.h"
#include "wizard/startup.h"
#include "wizard/tests/test_util.h"

namespace wizard {
namespace {

TEST(WizardCommandLine, Table) {
  using Params = std::vector<std::string>;
  // The expected values are the file name, the import and the compiler, with {} for an absent one.
  // The compiler rows mark the upper and lower limits: 28 is taken, while 29 and -1 leave it unset
  // without an error. "/importer/App.lmproj" begins like the import switch yet must come out as a
  // file name.
  const struct {
    const char* name;
    Params params;
    TWizardCommandLine want;
  } rows[] = {
      {"nothing", {}, {}},
      {"no extension", {"C:\\Docs\\App"}, {"C:\\Docs\\App.lmproj", {}, {}}},
      {"another extension", {"C:\\Docs\\App.txt"}, {"C:\\Docs\\App.lmproj", {}, {}}},
      {"a Linux path", {"/home/u/App.lmproj"}, {"/home/u/App.lmproj", {}, {}}},
      {"the extension's import form",
       {"C:\\Docs\\App.lmproj", "-import:C:\\Work\\App.groupproj", "-compiler:27"},
       {"C:\\Docs\\App.lmproj", "C:\\Work\\App.groupproj", 27}},
      {"switches first, values as next parameters, any case",
       {"-IMPORT", "/home/u/App.groupproj", "-Compiler", "5", "/home/u/App"},
       {"/home/u/App.lmproj", "/home/u/App.groupproj", 5}},
      {"slash switches", {"/import:/w/App.dproj", "/home/u/App.lmproj", "/COMPILER:28"},
       {"/home/u/App.lmproj", "/w/App.dproj", 28}},
      {"a value appended directly", {"-importC:\\W\\A.dproj", "-compiler3", "x.lmproj"},
       {"x.lmproj", "C:\\W\\A.dproj", 3}},
      {"slash words that are paths", {"/importer/App.lmproj", "/compilers/B.lmproj"}, {"/importer/App.lmproj", {}, {}}},
      {"a switch without its value", {"App.lmproj", "-import", "-compiler"}, {"App.lmproj", {}, {}}},
      {"compiler out of range or not a number",
       {"App.lmproj", "-compiler:29"}, {"App.lmproj", {}, {}}},
      {"compiler negative", {"App.lmproj", "-compiler:-1"}, {"App.lmproj", {}, {}}},
      {"compiler not a number", {"App.lmproj", "-compiler:XE5"}, {"App.lmproj", {}, {}}},
      {"unknown switches are ignored", {"-v", "App.lmproj"}, {"App.lmproj", {}, {}}},
      {"the first file name wins", {"A.lmproj", "B.lmproj"}, {"A.lmproj", {}, {}}},
  };
  for (const auto& row : rows) {
    // Adds the row's name to a failure message, since the rows share the same assertions.
    SCOPED_TRACE(row.name);
    const TWizardCommandLine got = ParseWizardCommandLine(row.params);
    EXPECT_EQ(got.FileName, row.want.FileName);
    EXPECT_EQ(got.Import, row.want.Import);
    EXPECT_EQ(got.Compiler, row.want.Compiler);
  }
}

TEST(WizardCommandLine, NoParameterGivesTheUsageText) {
  const TStartPlan plan = PrepareStart(ParseWizardCommandLine({}));
  EXPECT_EQ(plan.What, TStartPlan::Action::Usage);
  const std::string usage = WizardUsageText();
  // The 22 characters of the title and the CR LF after it make 24.
  EXPECT_EQ(usage.substr(0, 24), "Lumenar Project Wizard\r\n");
  EXPECT_NE(usage.find("\r\n\r\nUsage:\r\n  LumenarWizard filename\r\n\r\nOptions: \r\n  filename\t"
                       "The full path of the documentation project file (.lmproj)\r\n"),
            std::string::npos);
}

TEST(WizardCommandLine, ImportCreatesTheProjectAndReplacesAnOldOne) {
  platform::fs::TempDir dir;
  const std::string root = dir.path();
  std::filesystem::create_directories(root + "/Work/App");
  std::filesystem::create_directories(root + "/Docs");
  wizard::testing::WriteFile(root + "/Work/App/App.dproj",
                             "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"><PropertyGroup>"
                             "<MainSource>App.dpr</MainSource></PropertyGroup></Project>");
  // The group names its project with a backslash, relative to Work, and the project names App.dpr
  // relative to Work/App, so both steps have to resolve to the real folders.
  wizard::testing::WriteFile(root + "/Work/App.groupproj",
                             "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"><ItemGroup>"
                             "<Projects Include=\"App\\App.dproj\"/></ItemGroup></Project>");
  // The old text holds none of the values expected below, so they can only come from a newly
  // written file.
  wizard::testing::WriteFile(root + "/Docs/App.lmproj", "old");

  const TStartPlan plan = PrepareStart(ParseWizardCommandLine(
      {root + "/Docs/App.lmproj", "-import:" + root + "/Work/App.groupproj", "-compiler:27"}));
  EXPECT_EQ(plan.What, TStartPlan::Action::Open);
  EXPECT_EQ(plan.FileName, root + "/Docs/App.lmproj");
  TDocumentationProject p;
  p.LoadFromFile(plan.FileName);
  EXPECT_EQ(p.Title, "App");
  EXPECT_EQ(p.CompilerVersion, TCompilerVersion::cvDelphi12);
  // The source is stored relative to the folder of the project file: from Docs one step up, then
  // down through Work and App to App.dpr.
  EXPECT_EQ(p.Sources, (std::vector<std::string>{"..\\Work\\App\\App.dpr"}));
  EXPECT_EQ(p.Outputs.Html.OutputDirectory, "build\\docs\\html");
  EXPECT_EQ(p.Outputs.Chm.OutputFileName, "build\\docs\\chm\\App.chm");

  // An import that names no file still creates the project, without sources;
  // a compiler out of range keeps the default.
  const TStartPlan second = PrepareStart(
      ParseWizardCommandLine({root + "/Docs/New", "-import", root + "/Work/Gone.groupproj", "-compiler:40"}));
  TDocumentationProject q;
  q.LoadFromFile(second.FileName);
  EXPECT_EQ(second.FileName, root + "/Docs/New.lmproj");
  EXPECT_TRUE(q.Sources.empty());
  // 40 is outside the range, so the parser hands over no compiler and PrepareStart leaves the
  // project's own default.
  EXPECT_EQ(q.CompilerVersion, TCompilerVersion::cvDelphi13);
}

}  // namespace
}  // namespace wizard
