/*
 * Runs check_for_updates against a local HTTPS server and checks the answer, the files left in the
 * updates folder and the number of requests; the release notes renderer and the conversion to wire
 * form are tested directly, without a server. offer() builds one signed release and answer() wraps
 * a minor and a major one into the service's reply. A test stores that reply in the CheckFixture,
 * whose request handler reads it when the client connects, and then calls check(). The fixture's
 * server and folder live as long as the test, so later checks see the files and the request count
 * of earlier ones.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "https_test_server.h"
#include "platform/fs/temp_dir.h"
#include "support/core/base64.h"
#include "support/json/parse.h"
#include "support/json/write.h"
#include "support/log/log.h"
#include "update/update_download.h"

namespace update {
namespace {

using korvex::server::UpdateCheckMode;
using korvex::server::UpdateCheckRequestParams;
using testing::HttpsTestServer;
using testing::SigningKey;
using testing::TestRequest;
using testing::TestResponse;

// Reads in binary mode, so the \r\n line ends of a page are kept. A file that cannot be opened
// gives an empty string and no error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Served as the download and also the source of the size and checksum in offer(), so a fetched
// installer matches its offer.
const std::string kInstaller = "installer bytes";

// A signed offer as the service writes it: its members in a different order
// than the signed form, plus one the client does not know.
std::string offer(const SigningKey& key, const std::string& version, const std::optional<std::string>& notes,
                  const std::string& base, bool corrupt = false, const std::string& app = "lumenar",
                  const std::string& file_name = "") {
  UpdateRelease r;
  r.app_id = app;
  r.version = std::get<support::Version>(support::Version::parse(version));
  r.release_date = {2026, 3, 9};
  r.release_notes = notes;
  r.package.download_url = *support::url::Url::parse(base + "/Setup-" + version + ".exe");
  // An empty file_name means the default, so version "1.1" gives "Setup-1.1.exe"; the download URL
  // has that default form whatever name is passed.
  r.package.file_name = file_name.empty() ? "Setup-" + version + ".exe" : file_name;
  r.package.file_size = kInstaller.size();
  const auto digest = sha256(std::span(reinterpret_cast<const std::uint8_t*>(kInstaller.data()), kInstaller.size()));
  r.package.checksum = digest;
  // The signature covers exactly this text, so every signed member must be set before this point.
  std::string signed_form = serialize_release(r);
  std::string sig = support::base64_encode(key.sign(signed_form));
  // Must stay between signing and the second serialize_release: the signature then covers a size
  // of 15 while the published offer says 16.
  if (corrupt) r.package.file_size += 1;  // signed one size, publishes another
  auto value = support::json::parse(serialize_release(r));
  support::json::Object reordered;
  const auto& o = value->as_object();
  // Counts down with an unsigned index: the test compares i before the decrement, so three members
  // are visited as 2, 1, 0 and an empty object is not visited at all.
  for (std::size_t i = o.size(); i-- > 0;) reordered.append(o[i].key, o[i].value);
  // The signature and the unknown member are added after signing, so neither is part of the signed
  // text.
  reordered.append("signature", sig);
  reordered.append("rollout", 50);
  return support::json::to_text(support::json::Value(std::move(reordered)));
}

// The handler captures this and reads the members above the server, which are therefore declared
// first: they exist before the server starts and outlive it. They have no lock, so change them
// only between checks.
struct CheckFixture {
  SigningKey key;
  std::string answer_body;
  int status = 200;
  bool stall = false;
  std::string last_request;
  HttpsTestServer server{[this](const TestRequest& r) {
    // Matches any target that begins with "/Setup-", so each version gets the same bytes. It comes
    // before the use of status and stall, which affect the check alone.
    if (r.target.rfind("/Setup-", 0) == 0) return TestResponse{200, {}, kInstaller};
    // A check sent to another path or with another method ends as a 404, so a change in how the
    // client asks makes the tests fail.
    if (r.target != "/v1/updates/check" || r.method != "POST") return TestResponse{404, {}, ""};
    // Holds the body of the latest check only; a download returns earlier and leaves it alone.
    last_request = r.body;
    TestResponse out{status, {{"Content-Type", "application/json"}}, answer_body};
    out.stall = stall;
    return out;
  }};
  platform::fs::TempDir dir{"lumenar-check"};

  UpdateSettings settings() const {
    UpdateSettings s;
    s.version = {1, 0, 0, 0};
    s.base_url = server.base_url();
    s.client_info_key = "MDEyMzQ1Njc4OWFiY2RlZmdo";
    s.public_key = key.public_key();
    // The server's certificate is self-signed, so the client has to be told to trust it;
    // TransportFailures clears this to get a TLS error.
    s.ca_file = server.ca_file();
    // Generous: a loaded CI machine must not turn a TLS failure into a timeout.
    s.check_timeout = std::chrono::seconds(15);
    s.download_timeout = std::chrono::seconds(10);
    // Neither file is ever created, so the identity cannot come from them;
    // OffersAndWhichOneIsChosen expects a device id starting with "G_" in this case.
    s.identity = {dir.path() + "/no-machine-id", dir.path() + "/no-dmi"};
    return s;
  }
  // Both arguments are pasted in as raw JSON: pass an offer() text, or the word null for no offer.
  // An empty string would make the reply malformed.
  std::string answer(const std::string& minor, const std::string& major) const {
    return R"({"app_id":"lumenar","channel":"beta","current_version":"1.0","status":"available","minor_update":)" +
           minor + R"(,"major_update":)" + major + "}";
  }
  // The fixture does not create this folder; it appears when a check writes to it.
  std::filesystem::path updates() const { return std::filesystem::path(dir.path()) / "updates"; }
  // Makes a new UpdateDownloader for each call, so one check can pass something to the next only
  // through the updates folder. When s is given, it replaces the fixture's settings for the
  // downloader and the check alike.
  support::Result<korvex::server::UpdateCheckResponse> check(bool auto_download = false,
                                                            std::optional<UpdateSettings> s = std::nullopt) {
    UpdateDownloader ops(s ? *s : settings());
    return check_for_updates(s ? *s : settings(), {"Test Client", "1.0"},
                             {UpdateCheckMode::Auto, auto_download, updates()}, ops);
  }
};

// Each case sets one pair of offers and states which are answered and whose notes fill the page.
// With both present, both are answered but the page shows the minor one's notes.
TEST(UpdateCheck, OffersAndWhichOneIsChosen) {
  CheckFixture f;
  const std::string base = f.server.base_url();
  struct Case {
    std::string name;
    std::string minor, major;
    std::optional<std::string> minor_version, major_version;
    std::string notes_page_contains;  // empty: no page
  };
  const Case cases[] = {
      {"no offer", "null", "null", {}, {}, ""},
      {"minor only", offer(f.key, "1.1", "minor *notes*", base), "null", "1.1.0.0", {}, "<em>notes</em>"},
      {"major only", "null", offer(f.key, "2.0", "major notes", base), {}, "2.0.0.0", "major notes"},
      {"both", offer(f.key, "1.1", "minor notes", base), offer(f.key, "2.0", "major notes", base), "1.1.0.0",
       "2.0.0.0", "minor notes"},
      {"no release notes", offer(f.key, "1.1", std::nullopt, base), "null", "1.1.0.0", {}, "(No release notes)"},
      {"not newer is dropped", offer(f.key, "1.0", "old", base), "null", {}, {}, ""},
      {"other application is dropped", offer(f.key, "1.1", "x", base, false, "other"), "null", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the page of the case before. Without this, "not newer is dropped" would find the
    // page written for "no release notes" and fail.
    std::filesystem::remove_all(f.updates());
    f.answer_body = f.answer(c.minor, c.major);
    auto r = f.check();
    ASSERT_TRUE(r.ok()) << r.error().report();
    EXPECT_EQ(r->app_name, "Lumenar - Beta");
    EXPECT_EQ(r->current_version, "1.0.0.0");
    EXPECT_EQ(r->minor_update ? std::optional(r->minor_update->version) : std::nullopt, c.minor_version);
    EXPECT_EQ(r->major_update ? std::optional(r->major_update->version) : std::nullopt, c.major_version);
    // These checks do not ask for a download and the folder was just cleared, so there is no
    // installer to report.
    EXPECT_FALSE(r->verified_installer_path);
    if (c.notes_page_contains.empty()) {
      EXPECT_FALSE(r->release_notes_html_path);
      EXPECT_FALSE(std::filesystem::exists(f.updates() / "ReleaseNotes.html"));
    } else {
      ASSERT_TRUE(r->release_notes_html_path);
      EXPECT_NE(read_file(*r->release_notes_html_path).find(c.notes_page_contains), std::string::npos);
    }
  }
  // The request carried the client's identity, signed.
  auto sent = support::json::parse(f.last_request);
  ASSERT_TRUE(sent.ok());
  const auto& info = sent->as_object().find("client_info")->as_object();
  EXPECT_EQ(info.find("name")->as_string(), "Test Client");
  EXPECT_EQ(info.find("device_id")->as_string().substr(0, 2), "G_");
  EXPECT_EQ(info.find("signature")->as_string().size(), 44u);
}

// The order of the three checks matters: the first shows that nothing is fetched unless asked for,
// the second fetches the installer, and the third finds it on disk without asking for a download.
TEST(UpdateCheck, AutoDownloadFindsTheInstaller) {
  CheckFixture f;
  f.answer_body = f.answer(offer(f.key, "1.1", "n", f.server.base_url()), "null");
  auto manual = f.check(false);
  ASSERT_TRUE(manual.ok());
  EXPECT_FALSE(manual->verified_installer_path);
  auto r = f.check(true);
  ASSERT_TRUE(r.ok()) << r.error().report();
  ASSERT_TRUE(r->verified_installer_path);
  EXPECT_EQ(read_file(*r->verified_installer_path), kInstaller);
  // Taken after the download, so the one request added below is the third check itself; fetching
  // the installer again would add two.
  const int requests = f.server.requests();
  auto again = f.check(false);  // found, verified, not fetched again
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->verified_installer_path, r->verified_installer_path);
  EXPECT_EQ(f.server.requests(), requests + 1);
}

// The offer is properly signed, so only its file name stands in the way. The check as a whole
// succeeds and merely has no installer path.
TEST(UpdateCheck, FileNameFromTheServiceMustStayInTheFolder) {
  CheckFixture f;
  f.answer_body = f.answer(offer(f.key, "1.1", "n", f.server.base_url(), false, "lumenar", "../Setup-1.1.exe"), "null");
  auto r = f.check(true);
  ASSERT_TRUE(r.ok()) << r.error().report();
  EXPECT_FALSE(r->verified_installer_path);
  // From the updates folder, "../Setup-1.1.exe" leads to this place one level up; the next line
  // looks for the temporary name used while downloading.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.dir.path()) / "Setup-1.1.exe"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.dir.path()) / "Setup-1.1.~exe"));
}

// An installer named like the release notes would take the page's place.
TEST(UpdateCheck, TheReleaseNotesNameHoldsNoInstaller) {
  CheckFixture f;
  // The second spelling shows that the name is compared without regard to case, as on a file
  // system that ignores case.
  for (const std::string name : {"ReleaseNotes.html", "RELEASENOTES.HTML"}) {
    SCOPED_TRACE(name);
    f.answer_body =
        f.answer(offer(f.key, "1.1", "the *notes*", f.server.base_url(), false, "lumenar", name), "null");
    // The server counts over its whole life, so the count is taken anew for each name.
    const int before = f.server.requests();
    auto r = f.check(true);
    ASSERT_TRUE(r.ok()) << r.error().report();
    EXPECT_FALSE(r->verified_installer_path);
    ASSERT_TRUE(r->release_notes_html_path);
    EXPECT_NE(read_file(*r->release_notes_html_path).find("the <em>notes</em>"), std::string::npos);
    EXPECT_EQ(f.server.requests(), before + 1);  // the check; no download
  }
}

// Each case gives the server a body and a status and expects the check to fail with a message that
// begins with the given text.
TEST(UpdateCheck, Failures) {
  CheckFixture f;
  const std::string base = f.server.base_url();
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string error;
  };
  // A bad minor signature fails the whole check even though the major offer is good. A 304 or 404
  // is reported by its status, while a 204 is passed on to the parser, which fails on the empty
  // body. The oversized answer is valid JSON followed by 1048576 spaces, so its length is the only
  // thing wrong with it.
  const Case cases[] = {
      {"bad minor, good major", f.answer(offer(f.key, "1.1", "n", base, true), offer(f.key, "2.0", "n", base)), 200,
       "Failed to verify minor update signature"},
      {"bad major", f.answer("null", offer(f.key, "2.0", "n", base, true)), 200, "Failed to verify major update signature"},
      {"304", "", 304, "Update check failed with status: 304 Not Modified"},
      {"404", "", 404, "Update check failed with status: 404 Not Found"},
      {"unknown status", "", 599, "Update check failed with status: 599 <unknown status code>"},
      {"204", "", 204, "Failed to parse update response: "},
      {"malformed", "{\"app_id\":", 200, "Failed to parse update response: EOF while parsing"},
      {"answer over 1 MiB", f.answer("null", "null") + std::string(1 << 20, ' '), 200,
       "Failed to parse update response: the answer is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.answer_body = c.body;
    f.status = c.status;
    auto r = f.check();
    ASSERT_FALSE(r.ok());
    // rfind from position 0 is a starts-with test, so the detail that follows the expected text
    // may vary.
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().report();
  }
}

// Covers checks that get no answer: a silent server, a refused connection, a certificate that is
// not trusted and a missing client key, each with its own message.
TEST(UpdateCheck, TransportFailures) {
  CheckFixture f;
  // Stays set for the whole test, so the three later checks must fail before they wait for an
  // answer; otherwise they would report a timeout.
  f.stall = true;
  UpdateSettings quick = f.settings();
  // Replaces the fixture's 15 seconds, and is the number that appears in the expected message.
  quick.check_timeout = std::chrono::seconds(1);
  auto stalled = f.check(false, quick);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().message(), "Update check timed out after 1 seconds");

  UpdateSettings closed = f.settings();
  closed.base_url = "https://127.0.0.1:" + std::to_string(testing::closed_port());
  auto refused = f.check(false, closed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Failed to connect to update server");

  UpdateSettings untrusted = f.settings();
  // With no CA file the self-signed certificate is not trusted. Only the start of the message is
  // compared, as the rest depends on the TLS layer.
  untrusted.ca_file.reset();
  auto tls = f.check(false, untrusted);
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().message().rfind("Failed to check for updates: ", 0), 0u) << tls.error().message();

  UpdateSettings no_key = f.settings();
  no_key.client_info_key.reset();
  auto unsigned_check = f.check(false, no_key);
  ASSERT_FALSE(unsigned_check.ok());
  EXPECT_EQ(unsigned_check.error().message(),
            "The update check needs the client-information key: LUMENAR_UPDATE_CLIENT_KEY is not set");
}

// When the folder cannot be made, the offer is still answered; just the paths of the page and the
// installer are missing.
TEST(UpdateCheck, UnwritableFolderGivesNoPaths) {
  CheckFixture f;
  f.answer_body = f.answer(offer(f.key, "1.1", "n", f.server.base_url()), "null");
  // The temporary stream closes at the end of this statement. Since "file" is a regular file, no
  // folder "u" can be created below it.
  std::ofstream(std::filesystem::path(f.dir.path()) / "file") << "x";
  UpdateDownloader ops(f.settings());
  // Calls check_for_updates directly because the fixture's check() is tied to the updates()
  // folder.
  auto r = check_for_updates(f.settings(), {}, {UpdateCheckMode::Auto, true, std::filesystem::path(f.dir.path()) / "file" / "u"},
                             ops);
  ASSERT_TRUE(r.ok()) << r.error().report();
  EXPECT_TRUE(r->minor_update);
  EXPECT_FALSE(r->release_notes_html_path);
  EXPECT_FALSE(r->verified_installer_path);
}

TEST(UpdateCheck, FailedPageWriteAnswersNoPath) {
  CheckFixture f;
  f.answer_body = f.answer(offer(f.key, "1.1", "n", f.server.base_url()), "null");
  std::filesystem::create_directories(f.updates() / "ReleaseNotes.html");  // a folder in the way
  // Set up before the check, so that the warning logged during it is captured.
  support::log::Capture log;
  auto r = f.check();
  ASSERT_TRUE(r.ok()) << r.error().report();
  EXPECT_FALSE(r->release_notes_html_path);
  EXPECT_TRUE(log.contains("Failed to write release notes to `"));
}

// The renderer is opened when notes are first shown; when it cannot be,
// the warning names the file or the missing function.
TEST(ReleaseNotes, OpeningTheRendererNamesWhatFailed) {
  // An empty text means that the library opens and has the function, so the machine running the
  // test needs both md4c libraries installed.
  const std::pair<const char*, std::string> cases[] = {
      {"libmd4c-html.so.0", ""},
      {"liblumenar-no-such-markdown.so.0", "cannot load the Markdown renderer: liblumenar-no-such-markdown.so.0: cannot open"},
      // The parser alone, without the HTML half.
      {"libmd4c.so.0", "cannot load the Markdown renderer: missing md_html in libmd4c.so.0"},
  };
  for (const auto& [file, error] : cases) {
    const std::string got = markdown_library_error(file);
    // For an empty expectation the whole result is compared, so any error text fails. Otherwise
    // only as many characters as expected are compared, because the loader's own wording follows.
    EXPECT_EQ(error.empty() ? got : got.substr(0, error.size()), error) << file;
  }
}

// Compares a rendered page byte for byte with the stored one, then covers the two edges: empty
// notes still give a page, while absent notes give none.
TEST(ReleaseNotes, PageMatchesGolden) {
  korvex::server::UpdateInfo info;
  info.release_notes = support::lsp::MarkupContent{
      support::lsp::MarkupKind::Markdown,
      "# Lumenar 1.1\n\n- ~~Old~~ new parser\n\n| Area | Change |\n|---|---|\n| Docs | Faster |\n"};
  const auto page = render_release_notes(info);
  ASSERT_TRUE(page);
  const std::string golden_path = std::string(LUMENAR_TESTDATA_DIR) + "/release_notes.golden.html";
  // With UPDATE_GOLDEN set, the page is written first and read back below, so the comparison then
  // passes by design; look over the changed file before keeping it. The stream is a temporary and
  // has closed before the read.
  if (std::getenv("UPDATE_GOLDEN")) std::ofstream(golden_path, std::ios::binary) << *page;
  const std::string golden = read_file(golden_path);
  EXPECT_EQ(*page, golden);
  // These two hold whatever the golden file says, so losing strikethrough or tables is noticed
  // even while the golden file is being rewritten.
  EXPECT_NE(page->find("<del>Old</del>"), std::string::npos);
  EXPECT_NE(page->find("<table>"), std::string::npos);

  info.release_notes->value = "";
  const auto empty = render_release_notes(info);
  ASSERT_TRUE(empty);
  // The container stays in place with nothing but line ends in it.
  EXPECT_NE(empty->find("<div class=\"container\">\r\n\r\n</div>"), std::string::npos);
  info.release_notes.reset();
  EXPECT_FALSE(render_release_notes(info));
}

// What the release notes say is shown, never run: raw HTML is text, and
// links and images only keep web, mail and relative addresses.
TEST(ReleaseNotes, ScriptsHandlersAndScriptLinksAreInert) {
  struct Case {
    std::string markdown;
    std::string contains;  // in the rendered contents
  };
  // Raw HTML comes out escaped. A link with a refused address keeps its text and title but loses
  // href, and an image keeps alt but loses src. The scheme is judged without regard to case and
  // after entities are decoded: &#106; is the letter j. In "a/b:c" the colon follows a slash, so
  // it marks no scheme and the address stays.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Text <script>alert(1)</script> inline", "Text &lt;script&gt;alert(1)&lt;/script&gt; inline"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<div onmouseover=\"alert(1)\">hover</div>", "&lt;div onmouseover=&quot;alert(1)&quot;&gt;hover&lt;/div&gt;"},
      {"[click](javascript:alert(1))", "<a>click</a>"},
      {"[click](JavaScript:alert(1) \"t\")", "<a title=\"t\">click</a>"},
      {"[click](&#106;avascript:alert(1))", "<a>click</a>"},
      {"<javascript:alert(1)>", "<a>javascript:alert(1)</a>"},
      {"[data](data:text/html;base64,PHNjcmlwdD4=)", "<a>data</a>"},
      {"[vb](vbscript:msgbox)", "<a>vb</a>"},
      {"![pic](javascript:alert(1))", "<img alt=\"pic\">"},
      {"[web](https://example.com/a?b=1&c=2)", "<a href=\"https://example.com/a?b=1&amp;c=2\">web</a>"},
      {"[plain](HTTP://example.com)", "<a href=\"HTTP://example.com\">plain</a>"},
      {"<mailto:team@example.com>", "<a href=\"mailto:team@example.com\">mailto:team@example.com</a>"},
      {"[near](notes/1.1.html#fixes)", "<a href=\"notes/1.1.html#fixes\">near</a>"},
      {"[colon in path](a/b:c)", "<a href=\"a/b:c\">colon in path</a>"},
      {"![pic](https://example.com/p.png)", "<img src=\"https://example.com/p.png\" alt=\"pic\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    korvex::server::UpdateInfo info;
    info.release_notes = support::lsp::MarkupContent{support::lsp::MarkupKind::Markdown, c.markdown};
    const auto page = render_release_notes(info);
    ASSERT_TRUE(page);
    const std::size_t open = page->find("<div class=\"container\">");
    ASSERT_NE(open, std::string::npos);
    // Only the part from the container on is searched, so markup in the page's head cannot affect
    // the result. The assertion before it matters, as substr throws when given npos.
    const std::string contents = page->substr(open);
    EXPECT_NE(contents.find(c.contains), std::string::npos) << contents;
    EXPECT_EQ(contents.find("<script"), std::string::npos) << contents;
    // The closing quote limits this to attribute values: the autolink case rightly shows the same
    // address as plain text, where "<" follows it.
    EXPECT_EQ(contents.find("javascript:alert(1)\""), std::string::npos) << contents;
  }
}

TEST(UpdateInfoFromRelease, CarriesTheReleaseInWireForm) {
  UpdateRelease r;
  r.version = {1, 2, 0, 0};
  r.release_date = {2026, 3, 9};
  // All 32 bytes are 0xAB, so the wire form must be "ab" 32 times, in lower case.
  r.package.checksum.fill(0xAB);
  r.package.download_url = *support::url::Url::parse("https://example.com/S.exe");
  const auto info = update_info_from_release(r);
  EXPECT_EQ(info.version, "1.2.0.0");
  // Month and day are padded to two digits: 3 and 9 become "03" and "09".
  EXPECT_EQ(info.release_date, "2026-03-09");
  // Must be an assertion that stops the test, since the loop below cuts pairs up to index 62 and
  // substr throws past the end.
  ASSERT_EQ(info.checksum.size(), 64u);
  for (std::size_t i = 0; i < 64; i += 2) EXPECT_EQ(info.checksum.substr(i, 2), "ab");
  // The release was given no notes, and the wire form must leave them out as well.
  EXPECT_FALSE(info.release_notes);
  EXPECT_FALSE(info.release_notes_url);
}

}  // namespace
}  // namespace update
