/*
 * Checks the host's editor text helpers, its reading of project files and its choice and launch of
 * what supplies the extension library. The text tests work on strings in memory, apart from one
 * that reads an installed Pascal unit. The project tests load a fixture group or files written to
 * a temporary folder through the real file system, then question the resulting data or a
 * THostProject built on it. The loader tests run small shell scripts in place of the launcher and
 * feed their output to the same parsing functions the table tests cover. Results are asserted to
 * be ok, or to have failed, before their value or error is read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide-host/editor_text.h"
#include "platform/ide-host/extension_loader.h"
#include "platform/ide-host/host_projects.h"
#include "platform/ide-host/project_loader.h"

namespace ide_host_test {

using namespace platform::ide_host;

TEST(IdeHostText, DocCommentBlocks) {
  struct Case {
    const char* text;
    std::vector<TFoldBlock> blocks;
  };
  const Case cases[] = {
      {"/// one line\nunit U;\n", {}},
      {"/// a\n/// b\nunit U;\n", {{1, 2}}},
      {"unit U;\n  /// a\n\t/// b\n  /// c\nprocedure P;\n", {{2, 4}}},
      {"/// a\r\n/// b\r\n\r\n/// c\r\n/// d", {{1, 2}, {4, 5}}},
      {"/// a\r/// b\rx", {{1, 2}}},
      {"// a\n// b\n", {}},
      {"x /// a\n/// b\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindDocCommentBlocks(c.text), c.blocks) << c.text;
}

// Start and Removed count bytes of the old text. For the insert between CR and LF, the plain
// common prefix would be "a" and CR, 2 bytes; Start goes back to 1 so the pair is not split, and
// the inserted text becomes CR followed by X.
TEST(IdeHostText, DeltaReplacesWholeCharactersAndLineBreaks) {
  struct Case {
    std::string old_text;
    std::string new_text;
    size_t start;
    size_t removed;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0},
      {"abc", "aXc", 1, 1},
      {"", "new", 0, 0},
      {"gone", "", 0, 4},
      // Ä (C3 84) to Ö (C3 96): the shared lead byte is not split off.
      {"xÄy", "xÖy", 1, 2},
      // A character added before an equal one: the suffix starts at a whole one.
      {"aÄ", "aÖÄ", 1, 0},
      // Text put between CR and LF moves in front of the pair.
      {"a\r\nb", "a\rX\r\nb", 1, 0},
      {"a\r\nb", "a\r\n\r\nb", 3, 0},
  };
  for (const Case& c : cases) {
    const TTextDelta d = ComputeTextDelta(c.old_text, c.new_text);
    EXPECT_EQ(d.Start, c.start) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(d.Removed, c.removed) << c.old_text << " -> " << c.new_text;
    // Start and Removed alone would not show a wrong Inserted, so the delta is applied to the old
    // text and must give the new one.
    std::string applied = c.old_text;
    applied.replace(d.Start, d.Removed, d.Inserted);
    EXPECT_EQ(applied, c.new_text);
  }
}

TEST(IdeHostText, BuffersHoldUtf8Only) {
  EXPECT_TRUE(CheckEditorText("/u.pas", "unit u; // \xc3\xa4\r\n").ok());
  // A byte order mark is itself valid UTF-8 and does not make the text fail.
  EXPECT_TRUE(CheckEditorText("/u.pas", "\xef\xbb\xbfunit u;").ok());
  auto bad = CheckEditorText("/u.pas", "unit u;\r\n// caf\xe9\r\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Cannot open /u.pas: the text is not UTF-8 (byte 15 of line 2)");
  // A sequence cut off at the end is as bad.
  EXPECT_FALSE(CheckEditorText("/u.pas", "x\xc3").ok());
}

// Positions refer to the original text, not to what has been written so far. Copying to 2 yields
// "01", deleting to 4 drops "23", and the insert leaves the position at 4.
TEST(IdeHostText, ComposerMovesForwardOnly) {
  TTextComposer writer("0123456789");
  writer.CopyTo(2);
  writer.DeleteTo(4);
  writer.Insert("ab");
  EXPECT_EQ(writer.CurrentPos(), 4);
  // Going back to 3 and going past the 10 bytes of the text both throw. Neither call moves the
  // writer, as the next copy still starts at 4 and yields "45".
  EXPECT_THROW(writer.CopyTo(3), std::out_of_range);
  EXPECT_THROW(writer.DeleteTo(11), std::out_of_range);
  writer.CopyTo(6);
  writer.Insert("|");
  // Finish appends what was not yet copied, here "6789".
  EXPECT_EQ(writer.Finish(), "01ab45|6789");
}

// The first line break decides whether a text counts as CR LF; later ones of the other kind do not
// change the answer.
TEST(IdeHostText, LineEndingsAndColumns) {
  EXPECT_TRUE(UsesCrLf("a\r\nb\n"));
  EXPECT_FALSE(UsesCrLf("a\nb\r\n"));
  EXPECT_FALSE(UsesCrLf("one line"));
  struct Case {
    std::string line;
    int32_t index;
    int32_t column;
  };
  const Case cases[] = {
      {"abc", 0, 1},       {"abc", 2, 3},        {"\tx", 1, 9},       {"ab\tx", 3, 9},
      {"Äb", 2, 2},        {"Äb", 3, 3},         {"ab", 4, 5},  // past the end, one column a byte
  };
  // Byte indexes count from 0 and columns from 1, with tab stops every 8 columns. In the row with
  // "ab" before a tab, the tab starts in column 3 and runs to column 8, so the x at byte 3 is in
  // column 9. Each row is checked in both directions.
  for (const Case& c : cases) {
    EXPECT_EQ(ByteIndexToColumn(c.line, c.index, 8), c.column) << c.line << " " << c.index;
    EXPECT_EQ(ColumnToByteIndex(c.line, c.column, 8), c.index) << c.line << " " << c.column;
  }
  // A column inside a tab is the tab's byte.
  EXPECT_EQ(ColumnToByteIndex("\tx", 4, 8), 0);
  // Lines count from 1, come back without their line end, and may be ended by a lone CR.
  EXPECT_EQ(LineOf("a\r\nbb\rccc\n", 2), "bb");
  EXPECT_EQ(LineOf("a\r\nbb\rccc\n", 3), "ccc");
  EXPECT_EQ(LineOf("a\n", 5), "");
}

// A unit nobody here wrote, read in place: every block is a run of "///"
// lines inside the text, and an edit anywhere comes back whole.
TEST(IdeHostText, FreePascalUnit) {
  const std::string path = "/usr/share/fpcsrc/3.2.2/packages/winunits-jedi/src/jwasspi.pas";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "Free Pascal's sources are not installed";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<TFoldBlock> blocks = FindDocCommentBlocks(text);
  ASSERT_FALSE(blocks.empty());
  // Lines count from 1, so 0 lets the first block start anywhere. After that each block must begin
  // below the end of the one before, which rules out overlap and disorder.
  int32_t previous_last = 0;
  for (const TFoldBlock& b : blocks) {
    EXPECT_GT(b.First, previous_last);
    EXPECT_GT(b.Last, b.First);
    for (int32_t line = b.First; line <= b.Last; ++line)
      EXPECT_NE(LineOf(text, line).find("///"), std::string_view::npos) << line;
    previous_last = b.Last;
  }
  // The text has at least one block by now, so it is not empty and size minus 1 cannot wrap
  // around.
  for (size_t at : {size_t{0}, text.size() / 3, text.size() / 2, text.size() - 1}) {
    std::string edited = text;
    edited.insert(at, "{ edited }\r\n");
    const TTextDelta d = ComputeTextDelta(text, edited);
    std::string applied = text;
    applied.replace(d.Start, d.Removed, d.Inserted);
    EXPECT_EQ(applied, edited);
    // The inserted text is 12 bytes long. The bound of 14 leaves two for a line break or character
    // taken in whole at the edges of the edit, while still failing a delta that replaces far more
    // than the edit.
    EXPECT_LE(d.Inserted.size(), 14u);
  }
}

// The path is built from the source folder, so the tests do not depend on the working directory.
const std::string kIdeHostFixture = LUMENAR_SOURCE_DIR "/platform/ide-host/testdata/group";

TEST(IdeHostProjects, FixtureGroupReadWhole) {
  platform::fs::LinuxFileSystem disk;
  auto group = LoadHostGroup(kIdeHostFixture + "/Group.groupproj", disk);
  ASSERT_TRUE(group.ok()) << group.error().report();
  ASSERT_EQ(group->Projects.size(), 2u);
  const THostProjectData& app = group->Projects[0];
  EXPECT_EQ(app.FileName, kIdeHostFixture + "/App/App.dproj");
  EXPECT_EQ(app.MainSource, kIdeHostFixture + "/App/App.dpr");
  EXPECT_EQ(app.CurrentPlatform, "Win64");
  const std::vector<THostProjectFile> files{
      {kIdeHostFixture + "/App/Shapes.pas", "", ""},
      {kIdeHostFixture + "/App/MainForm.pas", "FormMain", kIdeHostFixture + "/App/MainForm.dfm"},
      {kIdeHostFixture + "/App/Shapes.inc", "", ""}};
  // The comparison covers order as well as content. Only MainForm.pas carries a form name and a
  // form file.
  EXPECT_EQ(app.Files, files);
  THostProject project(app);
  EXPECT_EQ(project.ModuleInfos().size(), 3u);
  auto configurations = project.Configurations();
  ASSERT_NE(configurations->ActiveConfiguration(), nullptr);
  EXPECT_EQ(configurations->ActiveConfiguration()->Name(), "Debug");
  // This compares pointers: the parent has to be the very object BaseConfiguration returns, not an
  // equal one.
  EXPECT_EQ(configurations->ActiveConfiguration()->Parent(), configurations->BaseConfiguration());
  EXPECT_EQ(group->Projects[1].Files.size(), 1u);
}

TEST(IdeHostProjects, FailuresNameFileAndLine) {
  platform::fs::TempDir dir{"ide-host-projects"};
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a loader reads it.
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  write("Broken.groupproj", "<Project>\n<ItemGroup>\n<Projects Include=\"A.dproj\">\n</ItemGroup>\n</Project>\n");
  write("Missing.groupproj", "<Project><ItemGroup><Projects Include=\"Nope.dproj\"/></ItemGroup></Project>\n");
  write("BadProject.groupproj", "<Project><ItemGroup><Projects Include=\"sub\\Bad.dproj\"/></ItemGroup></Project>\n");
  // The folder has to exist before the next write, since an output stream does not create it and
  // would fail without a message.
  std::filesystem::create_directories(dir / "sub");
  write("sub/Bad.dproj", "<Project>\n<PropertyGroup>\n<MainSource>\n</Project>\n");
  struct Case {
    std::string file;
    std::string named;
    std::string where;
  };
  const Case cases[] = {
      {dir / "Broken.groupproj", dir / "Broken.groupproj", "line 4"},
      {dir / "Missing.groupproj", dir / "Nope.dproj", ""},
      {dir / "BadProject.groupproj", dir / "sub/Bad.dproj", "line 4"},
      {dir / "Absent.groupproj", dir / "Absent.groupproj", ""},
  };
  platform::fs::LinuxFileSystem disk;
  for (const Case& c : cases) {
    auto group = LoadHostGroup(c.file, disk);
    ASSERT_FALSE(group.ok()) << c.file;
    const std::string report = group.error().report();
    // The report must name the file that failed, which need not be the one asked for: loading
    // BadProject.groupproj has to name sub/Bad.dproj, with the backslash of the Include turned
    // into a slash.
    EXPECT_NE(report.find(c.named), std::string::npos) << report;
    EXPECT_NE(report.find(c.where), std::string::npos) << report;
  }
}

// A package's options come from the unconditioned and Base groups (a later
// one wins); a configuration's own group is not read.
TEST(IdeHostProjects, PackageTargetAndOptions) {
  platform::fs::TempDir dir{"ide-host-package"};
  std::ofstream(dir / "Pkg.dproj")
      << "<Project>\n<PropertyGroup><MainSource>Pkg.dpk</MainSource><AppType>Package</AppType>"
         "<RuntimeOnlyPackage>false</RuntimeOnlyPackage></PropertyGroup>\n"
         "<PropertyGroup Condition=\"'$(Base)'!=''\"><RuntimeOnlyPackage>true</RuntimeOnlyPackage>"
         "<DCC_Description>Tools</DCC_Description></PropertyGroup>\n"
         "<PropertyGroup Condition=\"'$(Cfg_1)'!=''\"><DCC_Description>Debug only</DCC_Description></PropertyGroup>\n"
         "</Project>\n";
  platform::fs::LinuxFileSystem disk;
  auto data = LoadHostProject(dir / "Pkg.dproj", disk);
  ASSERT_TRUE(data.ok()) << data.error().report();
  THostProject project(*data);
  // The AppType Package gives the target a .bpl extension, in the project's own folder; the
  // fixture application further down gets .exe.
  EXPECT_EQ(project.TargetName(), std::string(dir / "Pkg.bpl"));
  struct Case {
    const char* name;
    const char* value;
  };
  // RuntimeOnly is answered from the RuntimeOnlyPackage element, where the Base group's true
  // replaces the earlier false. DCC_Description stays "Tools" although the Cfg_1 group sets
  // another text after it.
  const Case cases[] = {{"RuntimeOnly", "true"}, {"DCC_Description", "Tools"}, {"NotSet", ""}};
  for (const Case& c : cases) EXPECT_EQ(project.OptionValue(c.name), c.value) << c.name;
  auto app = LoadHostProject(kIdeHostFixture + "/App/App.dproj", disk);
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(THostProject(*app).TargetName(), kIdeHostFixture + "/App/App.exe");
}

// Backslashes count as separators, and "." and ".." are resolved in the text of the path. An
// absolute second part replaces the folder, and ".." at the root stays at the root.
TEST(IdeHostProjects, JoinPath) {
  EXPECT_EQ(HostJoinPath("/g", "App\\App.dproj"), "/g/App/App.dproj");
  EXPECT_EQ(HostJoinPath("/g/sub", "..\\x/./y.pas"), "/g/x/y.pas");
  EXPECT_EQ(HostJoinPath("/g", "/abs/z.pas"), "/abs/z.pas");
  EXPECT_EQ(HostJoinPath("/", "../../a"), "/a");
  EXPECT_TRUE(HostSameFileName("/A/b.PAS", "/a/B.pas"));
  EXPECT_FALSE(HostSameFileName("/a/b.pas", "/a/b.pa"));
}

TEST(IdeHostLoader, ChoosesTheLibrary) {
  const std::string output =
      "FOO=1\nLUMENAR_EXTENSION_PATH=/tc/delphi/x64/Lumenar290.dll\nLUMENAR_CLI_PATH=/tc/bin/lumenar\n";
  EXPECT_EQ(ResolvedValue(output, "FOO"), "1");
  // The last assignment of a name wins, and the CR before a line end is not part of the value.
  EXPECT_EQ(ResolvedValue("A=1\r\nA=2\r\n", "A"), "2");
  // The whole name has to match; two names in this output merely begin with LUMENAR.
  EXPECT_EQ(ResolvedValue(output, "LUMENAR"), std::nullopt);
  struct Case {
    std::optional<std::string> command_line;
    std::string output;
    std::optional<std::string> environment;
    std::optional<std::string> chosen;
  };
  // The command line comes first and is taken as it stands, then the launcher's output, then the
  // environment. The latter two name a .dll, which becomes a lib*.so in the same folder with the
  // case of its stem kept, as in libLUMENAR290.so.
  const Case cases[] = {
      {std::string("/x/libmine.so"), output, std::string("/env/Lumenar290.dll"), "/x/libmine.so"},
      {std::nullopt, output, std::string("/env/Lumenar290.dll"), "/tc/delphi/x64/libLumenar290.so"},
      {std::nullopt, "", std::string("/env/LUMENAR290.DLL"), "/env/libLUMENAR290.so"},
      {std::string(""), "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseExtensionLibrary(c.command_line, c.output, c.environment), c.chosen);
  // The prefix goes after the last backslash too, not in front of the whole Windows path.
  EXPECT_EQ(LinuxLibraryFileName("C:\\tc\\Lumenar290.dll"), "C:\\tc\\libLumenar290.so");
}

// The launcher as a script: its arguments, output, status and delay.
TEST(IdeHostLoader, RunsTheLauncher) {
  platform::fs::TempDir dir{"ide-host-shim"};
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    // The file must be closed before it is run, because Linux refuses to execute a file still open
    // for writing. The temporary stream sees to that at the end of this statement.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  };
  const std::string good = script("good", "echo \"ARGS=$*\"\necho 'LUMENAR_EXTENSION_PATH=/tc/Lumenar290.dll'\n");
  auto output = RunShimResolve(good);
  ASSERT_TRUE(output.ok()) << output.error().report();
  // The script echoes its own arguments, so this pins the exact command line the launcher is
  // given.
  EXPECT_EQ(ResolvedValue(*output, "ARGS"), "delphi resolve --version 29.0.0.0 --arch x64");
  EXPECT_EQ(ChooseExtensionLibrary(std::nullopt, *output, std::nullopt), "/tc/libLumenar290.so");

  const std::string failing = script("failing", "echo 'Error: no default toolchain' >&2\nexit 3\n");
  auto failed = RunShimResolve(failing);
  ASSERT_FALSE(failed.ok());
  // A failure report joins the exit status with what the script wrote to its error stream.
  EXPECT_NE(failed.error().report().find("status 3: Error: no default toolchain"), std::string::npos)
      << failed.error().report();

  auto missing = RunShimResolve(dir / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().report().find(dir / "absent"), std::string::npos);

  const std::string slow = script("slow", "sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = RunShimResolve(slow, 300);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_NE(timed_out.error().report().find("did not answer"), std::string::npos);
  // The script sleeps for 30 seconds, so returning in under 20 shows that the call gave up on it
  // instead of waiting for it to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace ide_host_test
