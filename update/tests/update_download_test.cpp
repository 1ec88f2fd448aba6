/*
 * Downloads an installer from a local HTTPS server through download_installer and tests the
 * checksum and size verification and the temporary name on their own. The Fixture serves one
 * installer directly and through a redirect, and its info() describes exactly that installer;
 * tests alter single fields of it to cause a failure. After each download they look at the folder
 * as well as the result: the installer's name may appear only once the content is verified, and
 * the temporary file must be gone either way.
 */
#include "update/update_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "https_test_server.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"
#include "update/client_identity.h"

namespace update {
namespace {

using korvex::server::UpdateDownloadParams;
using korvex::server::UpdateInfo;
using testing::HttpsTestServer;
using testing::TestRequest;
using testing::TestResponse;

// Gives the SHA-256 of the bytes as 64 lower-case hex digits, not the bytes themselves. The width
// of two keeps leading zeros, so a byte of 10 becomes "0a".
std::string hex(const std::string& bytes) {
  const auto d = sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::string out;
  for (std::uint8_t b : d) out += fmt::format("{:02x}", b);
  return out;
}

// A missing file reads as an empty string.
std::string download_read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces an existing file and closes it before returning. It does not create the parent folder
// and reports no failure, so callers create the folder first.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Fixture {
  // 300003 bytes in all. Declared before the server because the handler reads it through this.
  std::string installer = std::string(300000, 'i') + "end";
  HttpsTestServer server{[this](const TestRequest& r) {
    if (r.target == "/Setup.exe") return TestResponse{200, {}, installer};
    // The Location is relative, so the client must resolve it against the URL it asked for.
    if (r.target == "/moved") return TestResponse{302, {{"Location", "/Setup.exe"}}, ""};
    if (r.target == "/to-file") return TestResponse{302, {{"Location", "file:///etc/passwd"}}, ""};
    // The page is 22 bytes long, the number expected in
    // WrongDigestDownloadsAgainAndReplacesOnlyAfterVerifying; change both together.
    return TestResponse{404, {{"Content-Type", "text/html"}}, "<html>Not found</html>"};
  }};
  platform::fs::TempDir dir{"lumenar-update"};

  UpdateSettings settings() const {
    UpdateSettings s;
    s.ca_file = server.ca_file();
    s.download_timeout = std::chrono::seconds(20);
    return s;
  }
  // The size and checksum are always those of the served installer, so another path changes only
  // what the client receives, not what it expects.
  UpdateInfo info(const std::string& path = "/Setup.exe", const std::string& file_name = "Setup.exe") const {
    UpdateInfo u;
    u.version = "1.2.0.0";
    u.download_url = *support::url::Url::parse(server.base_url() + path);
    u.file_name = file_name;
    u.file_size = installer.size();
    u.checksum = hex(installer);
    return u;
  }
  std::filesystem::path updates() const { return std::filesystem::path(dir.path()) / "updates"; }
};

TEST(UpdateDownload, DownloadsVerifiesAndReusesTheInstaller) {
  Fixture f;
  // The progress callback holds a reference to this list, so it is declared before the downloader
  // and outlives it.
  std::vector<std::uint64_t> seen;
  support::log::Capture log;
  UpdateDownloader ops(f.settings(), [&](std::uint64_t got, std::uint64_t total) {
    EXPECT_EQ(total, f.installer.size());
    seen.push_back(got);
  });
  auto r = download_installer({f.updates(), f.info(), std::nullopt}, ops);
  ASSERT_TRUE(r.ok()) << r.error().report();
  EXPECT_EQ(r->verified_installer_path, f.updates() / "Setup.exe");
  EXPECT_EQ(download_read_file(r->verified_installer_path), f.installer);
  EXPECT_FALSE(std::filesystem::exists(f.updates() / "Setup.~exe"));
  EXPECT_EQ(f.server.requests(), 1);
  ASSERT_FALSE(seen.empty());
  // Equal neighbours are allowed; the byte count just must not go back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), f.installer.size());
  const auto lines = log.messages(support::log::Level::Info);
  ASSERT_FALSE(lines.empty());
  // Allows fewer log lines than progress calls, but not more; the last line must still report the
  // full size.
  EXPECT_LE(lines.size(), seen.size());
  EXPECT_EQ(lines.back(), fmt::format("Downloading update: {} of {} bytes", f.installer.size(), f.installer.size()));

  // Verified already: no request at all.
  auto again = download_installer({f.updates(), f.info(), std::nullopt}, ops);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(f.server.requests(), 1);
}

TEST(UpdateDownload, WrongDigestDownloadsAgainAndReplacesOnlyAfterVerifying) {
  Fixture f;
  std::filesystem::create_directories(f.updates());
  // Has the right length and the wrong bytes, so only the digest can tell that it is not the
  // installer.
  const std::string stale(f.installer.size(), 'x');
  write_file(f.updates() / "Setup.exe", stale);
  // A leftover under the temporary name must neither block the new download nor end up in it.
  write_file(f.updates() / "Setup.~exe", "left over");
  UpdateDownloader ops(f.settings());

  // A wrong body (the 404 page) never takes the installer's name.
  auto bad = download_installer({f.updates(), f.info("/missing"), std::nullopt}, ops);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            fmt::format("Download file size mismatch: expected {}, got 22", f.installer.size()));
  // The failed attempt leaves the old installer as it was and clears away the temporary file.
  EXPECT_EQ(download_read_file(f.updates() / "Setup.exe"), stale);
  EXPECT_FALSE(std::filesystem::exists(f.updates() / "Setup.~exe"));

  // Follows the redirect to the real installer, which now replaces the stale one.
  auto good = download_installer({f.updates(), f.info("/moved"), std::nullopt}, ops);
  ASSERT_TRUE(good.ok()) << good.error().report();
  EXPECT_EQ(download_read_file(f.updates() / "Setup.exe"), f.installer);
}

TEST(UpdateDownload, Failures) {
  Fixture f;
  UpdateDownloader ops(f.settings());
  struct Case {
    std::string name;
    UpdateInfo info;
    std::string error;
  };
  UpdateInfo too_small = f.info();
  // The server still sends all 300003 bytes. The case compares the message only up to "got ", so
  // the amount read before giving up is left open.
  too_small.file_size = 1000;
  UpdateInfo plain_http = f.info();
  plain_http.download_url = *support::url::Url::parse("http://127.0.0.1:" + std::to_string(f.server.port()) + "/Setup.exe");
  UpdateInfo closed = f.info();
  closed.download_url = *support::url::Url::parse("https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/Setup.exe");
  UpdateInfo file_url = f.info();
  file_url.download_url = *support::url::Url::parse("file:///etc/passwd");
  UpdateInfo wrong_digest = f.info();
  wrong_digest.checksum = hex("other");
  // Filled in through fmt::runtime below, since a std::string is not a format string known at
  // compile time.
  const std::string reserved = "Invalid installer file name `{}`: the name is reserved for the release notes";
  // The last case differs from the reserved name in letter case and in its trailing dot and space,
  // which Windows drops from file names.
  const Case cases[] = {
      {"body past the size", too_small, "Download file size mismatch: expected 1000, got "},
      {"wrong digest", wrong_digest, "Downloaded file checksum mismatch"},
      {"not https", plain_http, "Failed to download update"},
      {"file URL", file_url, "Failed to download update"},
      {"redirect to a file URL", f.info("/to-file"), "Failed to download update"},
      {"nothing listening", closed, "Failed to download update"},
      {"slash in name", f.info("/Setup.exe", "../Setup.exe"), "Invalid installer file name `../Setup.exe`"},
      {"dot dot", f.info("/Setup.exe", ".."), "Invalid installer file name `..`"},
      {"colon", f.info("/Setup.exe", "C:Setup.exe"), "Invalid installer file name `C:Setup.exe`"},
      {"the release notes' name", f.info("/Setup.exe", "ReleaseNotes.html"),
       fmt::format(fmt::runtime(reserved), "ReleaseNotes.html")},
      {"the same name as Windows reads it", f.info("/Setup.exe", "releasenotes.HTML. "),
       fmt::format(fmt::runtime(reserved), "releasenotes.HTML. ")},
  };
  std::filesystem::create_directories(f.updates());
  // Placed there beforehand so that each case can show that the notes survive a failed download.
  write_file(f.updates() / "ReleaseNotes.html", "the notes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = download_installer({f.updates(), c.info, std::nullopt}, ops);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().report();
    EXPECT_FALSE(std::filesystem::exists(f.updates() / "Setup.exe"));
    // Nothing half-written stays behind.
    EXPECT_FALSE(std::filesystem::exists(f.updates() / "Setup.~exe"));
    // "ReleaseNotes.~exe" is the temporary name that belongs to "ReleaseNotes.html".
    EXPECT_FALSE(std::filesystem::exists(f.updates() / "ReleaseNotes.~exe"));
    EXPECT_EQ(download_read_file(f.updates() / "ReleaseNotes.html"), "the notes");
  }
  // Where "../Setup.exe" would have ended up, one level above the updates folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.dir.path()) / "Setup.exe"));
}

TEST(UpdateDownload, UntrustedCertificateFails) {
  Fixture f;
  UpdateSettings s = f.settings();
  s.ca_file.reset();  // the system's authorities do not know the test certificate
  UpdateDownloader ops(s);
  auto r = download_installer({f.updates(), f.info(), std::nullopt}, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to download update");
  // The TLS handshake fails first, so no request ever reaches the handler.
  EXPECT_EQ(f.server.requests(), 0);
}

TEST(UpdateVerify, Checksums) {
  platform::fs::TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "a.bin";
  write_file(file, "abc");
  const std::string good = hex("abc");
  std::string upper = good;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string checksum;
    std::uint64_t size;
    std::string error;  // empty: verifies
  };
  // Upper-case digits verify too. 62 digits decode to 31 bytes and 66 to 33, so both are a
  // mismatch, while 63 digits or "zz" cannot be decoded at all. The last case has the right digest
  // and fails on the size alone.
  const Case cases[] = {
      {good, 3, ""},
      {upper, 3, ""},
      {good.substr(0, 62), 3, "Downloaded file checksum mismatch"},
      {good + "00", 3, "Downloaded file checksum mismatch"},
      {good.substr(0, 63), 3, "Failed to decode checksum `" + good.substr(0, 63) + "`"},
      {"zz" + good.substr(2), 3, "Failed to decode checksum `zz"},
      {hex("abd"), 3, "Downloaded file checksum mismatch"},
      {good, 4, "Download file size mismatch: expected 4, got 3"},
  };
  // Default settings are enough, as verification only reads a local file.
  UpdateDownloader ops({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checksum);
    UpdateInfo u;
    u.checksum = c.checksum;
    u.file_size = c.size;
    auto r = ops.verify_update_file(file, u);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().report();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
    }
  }
  const std::filesystem::path empty = std::filesystem::path(dir.path()) / "empty";
  write_file(empty, "");
  // The file size keeps its default here, and an empty file must pass when its digest is right.
  UpdateInfo zero;
  zero.checksum = hex("");
  EXPECT_TRUE(ops.verify_update_file(empty, zero).ok());
  // A missing file fails when its size is looked up, with a message that names the path.
  auto missing = ops.verify_update_file(std::filesystem::path(dir.path()) / "none", zero);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Failed to read metadata of file `" + dir.path() + "/none`");
}

// The last extension is replaced, or one is added if there is none, and the folder stays the same.
// "Setup" and "Setup.exe" therefore share one temporary name.
TEST(UpdateVerify, TemporaryName) {
  EXPECT_EQ(temporary_download_path("/u/Setup.exe"), "/u/Setup.~exe");
  EXPECT_EQ(temporary_download_path("/u/Setup"), "/u/Setup.~exe");
  EXPECT_EQ(temporary_download_path("/u/a.b.msi"), "/u/a.b.~exe");
}

}  // namespace
}  // namespace update
