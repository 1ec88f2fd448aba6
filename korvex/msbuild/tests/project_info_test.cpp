/*
 * Tests the path side of project handling: telling the file kind from a path, reading through
 * FsProjectFileSystem, normalising paths and building the project info sent out as JSON. The first
 * test works on text alone; the others share the TempDir fixture, which gives each test a fresh
 * folder on the real disk and deletes it afterwards. Tests write the files they need first, since
 * normalising a path and building the info both fail when the file isn't there.
 */
#include "korvex/msbuild/project_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "korvex/msbuild/normalize_path.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::msbuild {
namespace {

TEST(ProjectFileKindOfPath, ByExtension) {
  struct Case {
    std::string_view path;
    ProjectFileKind kind;
  };
  const Case cases[] = {
      {"C:\\Work\\All.GROUPPROJ", ProjectFileKind::GroupProj},
      {"All.GroupProj", ProjectFileKind::GroupProj},
      {"/home/dev/all.groupproj", ProjectFileKind::GroupProj},
      {"Project1.DPROJ", ProjectFileKind::DProj},
      {"dir.v1/Project1.dproj", ProjectFileKind::DProj},
      {"Project1.dpr", ProjectFileKind::Other},
      {"C:\\Work\\Makefile", ProjectFileKind::Other},
      {".dproj", ProjectFileKind::Other},
      {"dir.dproj\\", ProjectFileKind::DProj},
      {"", ProjectFileKind::Other},
  };
  // The extension is compared without regard to case and taken from the last name only, after a
  // trailing separator is dropped. A name that is nothing but .dproj has no extension and so
  // counts as Other.
  for (const Case& c : cases) EXPECT_EQ(project_file_kind(c.path), c.kind) << c.path;
}

// Each test gets its own object and so its own folder. The aliases further down reuse this fixture
// under separate suite names.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "msbuild-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer,
    // and tmpl holds the real name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Set only once the folder exists, because gtest runs TearDown, which deletes dir_
    // recursively, even after a failed SetUp.
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& rel, std::string_view text) {
    // Creates the folders above the file, so tests can write Sub/App.dproj directly. The stream
    // below is a temporary, closed at the end of its statement, so the text is on disk when write
    // returns.
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + rel).parent_path());
    std::ofstream(dir_ + "/" + rel, std::ios::binary) << text;
  }
  std::string dir_;
};

using FsProjectFileSystemTest = TempDir;

TEST_F(FsProjectFileSystemTest, ReadsFilesAndRefusesFoldersAndNonUtf8) {
  write("Sub/App.dproj", "<Project/>");
  // The byte 0xff never occurs in UTF-8, so the read below must fail on conversion, not on opening
  // the file.
  write("Bad.dproj", "\xff\xfe<");
  platform::fs::LinuxFileSystem disk;
  FsProjectFileSystem fs(disk);
  EXPECT_TRUE(fs.exists(dir_ + "/Sub/App.dproj"));
  EXPECT_TRUE(fs.exists(dir_ + "\\Sub\\App.dproj"));
  EXPECT_FALSE(fs.exists(dir_ + "/Sub/Missing.dproj"));
  EXPECT_EQ(*fs.read_to_string(dir_ + "/Sub/App.dproj"), "<Project/>");
  auto folder = fs.read_to_string(dir_ + "/Sub");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "Failed to read directory as file: " + dir_ + "/Sub");
  auto bad = fs.read_to_string(dir_ + "/Bad.dproj");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Failed to convert text to utf8");
  EXPECT_FALSE(fs.read_to_string(dir_ + "/Missing.dproj").ok());
  // A second path with its own drive replaces the base altogether; a relative one is appended with
  // a backslash.
  EXPECT_EQ(fs.join("C:\\Work", "D:\\Other\\x"), "D:\\Other\\x");
  EXPECT_EQ(fs.join("C:\\Work", "Sub\\x"), "C:\\Work\\Sub\\x");
  EXPECT_TRUE(fs.exists(dir_ + "/SUB/app.DPROJ"));  // names differ only in ASCII case
}

using NormalizePathTest = TempDir;

TEST_F(NormalizePathTest, ResolvesDotsAndRequiresTheFile) {
  write("App/App.dpr", "program App; begin end.");
  // The dot is dropped and App/.. cancels out, leaving App/App.dpr under the folder.
  auto p = normalize_path(dir_ + "/App/./../App/App.dpr");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(*p, dir_ + "/App/App.dpr");
  p = normalize_path(dir_ + "\\App\\App.dpr");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(*p, dir_ + "/App/App.dpr");
  // Names are spelled as stored, as long names would be on Windows.
  p = normalize_path(dir_ + "/APP/app.DPR");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(*p, dir_ + "/App/App.dpr");
  auto missing = normalize_path(dir_ + "/App/Missing.dpr");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  // Cut at the NUL, the path would name an existing file.
  auto nul = normalize_path(dir_ + "/App/App.dpr" + std::string(1, '\0') + ".x");
  ASSERT_FALSE(nul.ok());
  // The text after the NUL makes this a different name, so it has to be refused before a C string
  // call could cut it short.
  EXPECT_EQ(nul.error().message(), "file name contained an unexpected NUL byte");
  // A relative path is taken against the current directory.
  const std::string relative = std::filesystem::relative(dir_ + "/App/App.dpr").string();
  // Makes sure the path really is relative; otherwise the check below wouldn't involve the current
  // directory.
  ASSERT_FALSE(relative.starts_with("/"));
  p = normalize_path(relative);
  ASSERT_TRUE(p.ok()) << relative << ": " << p.error().message();
  EXPECT_EQ(*p, dir_ + "/App/App.dpr");
}

using BuildProjectInfoTest = TempDir;

// The parse result is dereferenced unchecked, so text must be a valid URL.
support::url::Url url(const std::string& text) { return *support::url::Url::parse(text); }

TEST_F(BuildProjectInfoTest, MainSourceBesideTheProject) {
  write("App/App.dpr", "program App; begin end.");
  ProjectFile file;
  file.project_guid = "{G}";
  file.name = "App";
  file.application_type = "Application";
  file.framework_type = "VCL";
  file.main_source = "App.dpr";
  file.platforms = {"Win32", "Win64"};
  file.configurations = {"Debug", "Release"};
  file.current_config = "Debug";
  file.current_platform = "Win32";
  const std::string project = dir_ + "/App/App.dproj";
  // App.dproj itself is never written to disk: its path only supplies the folder in which App.dpr
  // is looked up.
  auto info = build_project_info(url("file://" + project), project, file);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->uri.str(), "file://" + project);
  EXPECT_EQ(info->main_source.str(), "file://" + dir_ + "/App/App.dpr");
  EXPECT_EQ(info->name, "App");
  EXPECT_EQ(info->framework_type, "VCL");
  EXPECT_EQ(info->configurations, file.configurations);
  EXPECT_EQ(info->platforms, file.platforms);
  EXPECT_EQ(info->current_config, "Debug");
  EXPECT_FALSE(info->main_source_document.has_value());
  EXPECT_FALSE(info->active_configuration.has_value());
  // Compared as one string, so key order matters. The two optional members that are unset above
  // leave no key, and the project GUID isn't part of the output.
  EXPECT_EQ(project_info_json(*info),
            "{\"uri\":\"file://" + project + "\",\"name\":\"App\",\"applicationType\":\"Application\","
            "\"frameworkType\":\"VCL\",\"mainSource\":\"file://" + dir_ + "/App/App.dpr\","
            "\"configurations\":[\"Debug\",\"Release\"],\"platforms\":[\"Win32\",\"Win64\"],"
            "\"currentConfig\":\"Debug\",\"currentPlatform\":\"Win32\"}");

  // A main source in a sibling folder, written with backslashes.
  write("Src/Main.dpr", "program Main; begin end.");
  file.main_source = "../Src/Main.dpr";
  // The URL given here is unrelated to the project path, which shows that the main source is
  // located from the path: App/../Src/Main.dpr becomes Src/Main.dpr.
  info = build_project_info(url("file:///u"), project, file);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->main_source.str(), "file://" + dir_ + "/Src/Main.dpr");

  file.main_source = "Missing.dpr";
  // A main source that doesn't exist makes the whole call fail instead of giving an info without
  // it.
  EXPECT_FALSE(build_project_info(url("file:///u"), project, file).ok());
}

}  // namespace
}  // namespace korvex::msbuild
