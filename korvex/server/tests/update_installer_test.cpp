/*
 * Checks how an installer is looked up in an updates folder and when it is downloaded instead. The
 * update client is replaced by a fake that counts its calls, so a test can tell a refusal made
 * before any file work from one made after it. A fixture gives each test a fresh folder and an
 * update description whose size matches the installer's bytes. One table runs the lookup over
 * request mode, file state and download result; the other tests cover names and folders that must
 * be refused and the answer written when nothing was found.
 */
#include "korvex/server/update_installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/json/write.h"

namespace korvex::server {
namespace {

namespace fs = std::filesystem;

// The fixture takes the expected file size from this text, 18 bytes, so it may change freely as
// long as its length differs from the 2-byte "MZ" of the wrong-size rows.
const std::string kInstaller = "MZ installer bytes";

// A missing file gives nullopt and an empty one gives "", so the table can tell "no installer
// there" from "an installer without content".
std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// Stands in for the update client: a file verifies when it holds exactly
// the installer's bytes; a download writes them through a temporary file.
class FakeOperations : public UpdateFileOperations {
 public:
  bool download_fails = false;
  int verifies = 0;
  int downloads = 0;

  // The size is compared before the content, which gives the two bad files different ways to fail:
  // "MZ" stops at 2 against 18 bytes, while the damaged file has all 18 and is caught by its
  // bytes.
  support::Status verify_update_file(const fs::path& path, const UpdateInfo& update) override {
    ++verifies;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return support::Error("Failed to read metadata of file `" + path.string() + "`");
    if (size != update.file_size) return support::Error("Download file size mismatch");
    auto content = read_file(path);
    if (!content) return support::Error("Failed to read file `" + path.string() + "`");
    if (*content != kInstaller) return support::Error("Downloaded file checksum mismatch");
    return {};
  }

  // The call is counted before it can fail, so a failed download still shows as 1. A successful
  // one also raises `verifies`, through the check of the temporary file.
  support::Status download_update(const fs::path& path, const UpdateInfo& update) override {
    ++downloads;
    if (download_fails) return support::Error("Failed to download update");
    fs::path temp = path;
    // Setup-2.0.exe becomes Setup-2.0.~exe: the dot is added by replace_extension, and the table
    // looks for exactly this name afterwards.
    temp.replace_extension("~exe");
    // The stream is a temporary, closed at the end of this statement; the check on the next line
    // needs the bytes to be on disk by then.
    std::ofstream(temp, std::ios::binary) << kInstaller;
    SUPPORT_TRY(verify_update_file(temp, update));
    std::error_code ec;
    // A rename replaces an existing file, which is how a damaged installer is overwritten, but it
    // fails on a folder of that name. The temporary file is then removed, so the folder case
    // leaves nothing extra behind.
    fs::rename(temp, path, ec);
    if (ec) {
      fs::remove(temp, ec);
      return support::Error("Failed to rename update file to `" + path.string() + "`.");
    }
    return {};
  }
};

class InstallerLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate folders; what an
    // earlier run may have left under the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("installer_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "updates");
    info_.file_name = "Setup-2.0.exe";
    info_.file_size = kInstaller.size();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  UpdateInfo info_;
};

enum class Existing { None, Good, WrongSize, Damaged, Folder };

TEST_F(InstallerLookup, Table) {
  struct Case {
    const char* name;
    UpdateCheckMode mode;
    bool auto_download;
    Existing existing;
    bool download_fails;
    bool found;
    int downloads;
    std::optional<std::string> content_after;  // of the installer path
  };
  // As long as the real installer, so that the size check passes and the content has to be
  // compared.
  const std::string damaged(kInstaller.size(), 'x');
  const Case cases[] = {
      {"manual, verified", UpdateCheckMode::Manual, true, Existing::Good, false, true, 0, kInstaller},
      {"manual, missing", UpdateCheckMode::Manual, true, Existing::None, false, false, 0, std::nullopt},
      {"manual, damaged", UpdateCheckMode::Manual, true, Existing::Damaged, false, false, 0, damaged},
      {"auto without download, verified", UpdateCheckMode::Auto, false, Existing::Good, false, true, 0, kInstaller},
      {"auto without download, missing", UpdateCheckMode::Auto, false, Existing::None, false, false, 0, std::nullopt},
      {"auto without download, short", UpdateCheckMode::Auto, false, Existing::WrongSize, false, false, 0, "MZ"},
      {"auto, verified", UpdateCheckMode::Auto, true, Existing::Good, false, true, 0, kInstaller},
      {"auto, missing", UpdateCheckMode::Auto, true, Existing::None, false, true, 1, kInstaller},
      {"auto, wrong size", UpdateCheckMode::Auto, true, Existing::WrongSize, false, true, 1, kInstaller},
      {"auto, damaged", UpdateCheckMode::Auto, true, Existing::Damaged, false, true, 1, kInstaller},
      {"auto, download fails", UpdateCheckMode::Auto, true, Existing::None, true, false, 1, std::nullopt},
      {"auto, folder in the way", UpdateCheckMode::Auto, true, Existing::Folder, false, false, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per row, so no row finds the file an earlier one wrote or downloaded.
    const fs::path updates = dir_ / c.name;
    fs::create_directories(updates);
    const fs::path installer = updates / info_.file_name;
    switch (c.existing) {
      case Existing::None: break;
      case Existing::Good: std::ofstream(installer, std::ios::binary) << kInstaller; break;
      case Existing::WrongSize: std::ofstream(installer, std::ios::binary) << "MZ"; break;
      case Existing::Damaged: std::ofstream(installer, std::ios::binary) << damaged; break;
      case Existing::Folder: fs::create_directories(installer); break;
    }
    FakeOperations ops;
    ops.download_fails = c.download_fails;
    const UpdateCheckRequestParams request{c.mode, c.auto_download, updates};
    const auto found = find_or_download_installer(updates, info_, request, ops);
    EXPECT_EQ(found, c.found ? std::optional<fs::path>(installer) : std::nullopt);
    EXPECT_EQ(ops.downloads, c.downloads);
    // An existing path must be checked before it is used, and a missing one must not be: "manual,
    // missing" expects no verification. With nothing there, "auto, missing" still counts the
    // download's own check, while "auto, download fails" stops before it.
    EXPECT_EQ(ops.verifies > 0, c.existing != Existing::None || (c.downloads > 0 && !c.download_fails));
    if (c.existing != Existing::Folder) {
      EXPECT_EQ(read_file(installer), c.content_after);
    }
    // No temporary file is left behind.
    EXPECT_FALSE(fs::exists(updates / "Setup-2.0.~exe"));
  }
}

TEST_F(InstallerLookup, FileNamesOutsideTheFolderAreRefused) {
  // A verified installer right where each name would lead.
  std::ofstream(dir_ / "x", std::ios::binary) << kInstaller;
  // The name with a NUL needs its length of 3 given, since a plain literal would end at the NUL
  // and become the acceptable name "x".
  const std::string names[] = {"../x", "/etc/x", "a/b", "a\\b", "C:x", "", ".", "..", "a\nb", std::string("x\0y", 3),
                               "a\x7f"};
  for (const std::string& name : names) {
    UpdateInfo info = info_;
    info.file_name = name;
    FakeOperations ops;
    const UpdateCheckRequestParams request{UpdateCheckMode::Auto, true, dir_ / "updates"};
    EXPECT_EQ(find_or_download_installer(dir_ / "updates", info, request, ops), std::nullopt) << name;
    // Refusal has to come from the name alone, before the file system is asked about it.
    EXPECT_EQ(ops.verifies + ops.downloads, 0) << name;
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "updates"));

  // A folder cut short at a NUL would name another folder.
  std::ofstream(dir_ / "updates" / info_.file_name, std::ios::binary) << kInstaller;
  FakeOperations ops;
  // The length 11 covers the NUL and the ten characters of "/elsewhere". System calls would read
  // this path only up to the NUL and find the valid installer just written in updates.
  const fs::path cut = (dir_ / "updates").string() + std::string("\0/elsewhere", 11);
  EXPECT_EQ(find_or_download_installer(cut, info_, UpdateCheckRequestParams{UpdateCheckMode::Auto, true, cut}, ops),
            std::nullopt);
  EXPECT_EQ(ops.verifies + ops.downloads, 0);
  for (const char* plain : {"Setup.exe", "a..b", "..x", "Lumenar 2.0 (x64).exe", "\xC3\xA9.exe"})
    EXPECT_TRUE(is_plain_file_name(plain)) << plain;
}

// The release notes' page is never taken for an installer, nor replaced by
// one: not by its exact name, nor by one Windows takes for it.
TEST_F(InstallerLookup, TheReleaseNotesNameHoldsNoInstaller) {
  fs::create_directories(dir_ / "updates");
  std::ofstream(dir_ / "updates" / "ReleaseNotes.html", std::ios::binary) << kInstaller;  // would verify
  // Windows ignores letter case and drops trailing dots and spaces, so the last three names would
  // open the same page there.
  for (const std::string name : {"ReleaseNotes.html", "releasenotes.HTML", "ReleaseNotes.html.", "ReleaseNotes.html  "}) {
    UpdateInfo info = info_;
    info.file_name = name;
    FakeOperations ops;
    const UpdateCheckRequestParams request{UpdateCheckMode::Auto, true, dir_ / "updates"};
    EXPECT_EQ(find_or_download_installer(dir_ / "updates", info, request, ops), std::nullopt) << name;
    EXPECT_EQ(ops.verifies + ops.downloads, 0) << name;
    EXPECT_FALSE(is_installer_file_name(name)) << name;
  }
  for (const char* name : {"ReleaseNotes.htm", "ReleaseNotes.html.exe", "Setup.exe", "xReleaseNotes.html"})
    EXPECT_TRUE(is_installer_file_name(name)) << name;
  // The installer check includes the plain-name rule: this name is not the release notes' and is
  // still refused.
  EXPECT_FALSE(is_installer_file_name("../Setup.exe"));
}

TEST_F(InstallerLookup, AFailedDownloadLeavesTheAnswerWithoutInstaller) {
  FakeOperations ops;
  ops.download_fails = true;
  UpdateCheckResponse response;
  response.app_name = "Lumenar";
  response.current_version = "1.0";
  response.minor_update = info_;
  response.minor_update->download_url = *support::url::Url::parse("https://example.com/Setup-2.0.exe");
  response.verified_installer_path = find_or_download_installer(
      dir_ / "updates", info_, UpdateCheckRequestParams{UpdateCheckMode::Auto, true, dir_ / "updates"}, ops);
  auto written = support::json::to_value(response);
  ASSERT_TRUE(written.ok());
  // The key has to be present with a null value; leaving it out would be a different answer.
  EXPECT_TRUE(written->as_object().find("verifiedInstallerPath")->is_null());
}

}  // namespace
}  // namespace korvex::server
