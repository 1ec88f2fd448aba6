/*
 * Reads the update params from JSON text, checks the exact record or error that comes out, and
 * checks how the update responses are written. The table rows go from text to record and back to
 * text, with kInfo as the input and kInfoWritten as the text expected for it, alone or nested in
 * download params. The work-done token does not appear in written params, so it is checked on the
 * record after the table. The responses are compared with golden files, and the last checks show
 * that writing can fail.
 */
#include "korvex/server/protocol_update.h"

#include <gtest/gtest.h>

#include "korvex/server/tests/golden.h"
#include "korvex/server/tests/read_helpers.h"

namespace korvex::server {
namespace {

using testing::read_shown;
using testing::ReadCase;

constexpr auto check = read_shown<UpdateCheckRequestParams>;
constexpr auto info = read_shown<UpdateInfo>;
constexpr auto download = read_shown<UpdateDownloadParams>;

// The file size is 2^53 + 1, which a double cannot hold: a reader going through floating point
// would give 9007199254740992. Both release notes keys are left out on purpose, as they are
// optional.
const std::string kInfo =
    R"({"version": "2.1.0", "releaseDate": "2026-01-02", "downloadUrl": "https://dl.example.com/Setup.exe",
        "fileName": "Setup.exe", "fileSize": 9007199254740993, "checksum": "ab12"})";
// The text kInfo is written back as, in the record's field order. Absent release notes appear as
// null here, whereas the toolchain records leave absent fields out. A change to kInfo has to be
// made here too.
const std::string kInfoWritten =
    R"({"version":"2.1.0","releaseDate":"2026-01-02","releaseNotes":null,"releaseNotesUrl":null,)"
    R"("downloadUrl":"https://dl.example.com/Setup.exe","fileName":"Setup.exe","fileSize":9007199254740993,)"
    R"("checksum":"ab12"})";

// The size goes in as raw JSON, so the caller chooses its type: -1 and 1.0 stay numbers, and a
// string must bring its own quotes. The other required fields are valid, which leaves the size as
// the one thing that can fail.
std::string with_size(const std::string& size) {
  return R"({"version": "1", "releaseDate": "d", "downloadUrl": "https://h/", "fileName": "f", "fileSize": )" + size +
         R"(, "checksum": "c"})";
}

// Where several things are wrong, one is reported. Missing fields are named in record order, so
// {"updatesDir": "x"} complains about mode and not about autoDownload. In update info a bad value
// wins over missing fields that come later: the row with the relative download URL also lacks a
// file name, a size and a checksum, yet the URL error is the answer.
TEST(UpdateRecords, Read) {
  // A mode passes two checks with different texts. It must first be an integer that fits u8, then
  // be 0 or 1: 256 and -1 fail the first, while 255 passes it and fails the second. A whole
  // floating point number such as 1.0 is refused as well. The size rows do the same at the top of
  // u64: 18446744073709551615 reads, and one more no longer fits an integer and is reported as
  // floating point.
  const ReadCase cases[] = {
      {check, R"({"mode": 0, "autoDownload": true, "updatesDir": "/tmp/updates"})",
       R"({"mode":0,"autoDownload":true,"updatesDir":"/tmp/updates"})"},
      {check, R"({"mode": 1, "autoDownload": false, "updatesDir": "C:\\Updates"})",
       R"({"mode":1,"autoDownload":false,"updatesDir":"C:\\Updates"})"},
      {check, R"({"mode": "auto", "autoDownload": true, "updatesDir": ""})",
       "invalid type: string \"auto\", expected u8"},
      {check, R"({"mode": 2, "autoDownload": true, "updatesDir": ""})", "invalid value: 2, expected 0 or 1"},
      {check, R"({"mode": 255, "autoDownload": true, "updatesDir": ""})", "invalid value: 255, expected 0 or 1"},
      {check, R"({"mode": 256, "autoDownload": true, "updatesDir": ""})", "invalid value: integer `256`, expected u8"},
      {check, R"({"mode": -1, "autoDownload": true, "updatesDir": ""})", "invalid value: integer `-1`, expected u8"},
      {check, R"({"mode": 1.0, "autoDownload": true, "updatesDir": ""})",
       "invalid type: floating point `1.0`, expected u8"},
      {check, R"({"mode": 1e300, "autoDownload": true, "updatesDir": ""})",
       "invalid type: floating point `1e+300`, expected u8"},
      {check, R"({"mode": null, "autoDownload": true, "updatesDir": ""})", "invalid type: null, expected u8"},
      {check, R"({"mode": true, "autoDownload": true, "updatesDir": ""})", "invalid type: boolean `true`, expected u8"},
      {check, R"({"mode": 0, "autoDownload": 0, "updatesDir": ""})", "invalid type: integer `0`, expected a boolean"},
      {check, R"({"mode": 0, "autoDownload": "true", "updatesDir": ""})",
       "invalid type: string \"true\", expected a boolean"},
      {check, R"({"mode": 0, "autoDownload": true, "updatesDir": 7})", "invalid type: integer `7`, expected path string"},
      {check, R"({"updatesDir": "x"})", "missing field `mode`"},
      {check, R"({"mode": 0})", "missing field `autoDownload`"},
      {check, "{}", "missing field `mode`"},
      {check, "null", "invalid type: null, expected struct UpdateCheckRequestParams"},
      {check, R"([0, true, "/u"])", R"({"mode":0,"autoDownload":true,"updatesDir":"/u"})"},
      {check, R"([0, true])", "invalid length 2, expected struct UpdateCheckRequestParams with 3 elements"},
      // Update info.
      {info, kInfo, kInfoWritten},
      {info,
       R"({"version": "2", "releaseDate": "d", "releaseNotes": {"kind": "markdown", "value": "# New"},
           "releaseNotesUrl": "HTTPS://Example.com/notes", "downloadUrl": "https://h/s.exe", "fileName": "s.exe",
           "fileSize": 0, "checksum": ""})",
       R"({"version":"2","releaseDate":"d","releaseNotes":{"kind":"markdown","value":"# New"},)"
       R"("releaseNotesUrl":"https://example.com/notes","downloadUrl":"https://h/s.exe","fileName":"s.exe",)"
       R"("fileSize":0,"checksum":""})"},
      {info, with_size("18446744073709551615"),
       R"({"version":"1","releaseDate":"d","releaseNotes":null,"releaseNotesUrl":null,"downloadUrl":"https://h/",)"
       R"("fileName":"f","fileSize":18446744073709551615,"checksum":"c"})"},
      {info, with_size("18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {info, with_size("-1"), "invalid value: integer `-1`, expected u64"},
      {info, with_size("\"12\""), "invalid type: string \"12\", expected u64"},
      {info, with_size("1.0"), "invalid type: floating point `1.0`, expected u64"},
      {info, R"({"version": "1", "releaseDate": "d"})", "missing field `downloadUrl`"},
      {info, R"({"version": "1", "releaseDate": "d", "downloadUrl": "https://h/", "fileSize": 1})",
       "missing field `fileName`"},
      {info, R"({"version": "1", "releaseDate": "d", "downloadUrl": "Setup.exe"})",
       "relative URL without a base: \"Setup.exe\""},
      {info, R"({"version": "1", "releaseDate": "d", "releaseNotes": {"kind": "html", "value": ""}})",
       "unknown variant `html`, expected `plaintext` or `markdown`"},
      {info, R"(["1", "d", null, null, "https://h/", "f", 3, "c"])",
       R"({"version":"1","releaseDate":"d","releaseNotes":null,"releaseNotesUrl":null,"downloadUrl":"https://h/",)"
       R"("fileName":"f","fileSize":3,"checksum":"c"})"},
      {info, R"(["1", "d", null, null, "https://h/", "f"])", "invalid length 6, expected struct UpdateInfo with 8 elements"},
      // Download params: no array form, the work-done token in the extension part.
      {download, R"({"updatesDir": "/u", "update": )" + kInfo + "}",
       R"({"updatesDir":"/u","update":)" + kInfoWritten + "}"},
      {download, R"({"workDoneToken": "t-1", "updatesDir": "/u", "other": [1, {"x": null}], "update": )" + kInfo + "}",
       R"({"updatesDir":"/u","update":)" + kInfoWritten + "}"},
      {download, R"({"workDoneToken": 2147483647, "updatesDir": "/u", "update": )" + kInfo + "}",
       R"({"updatesDir":"/u","update":)" + kInfoWritten + "}"},
      {download, R"({"workDoneToken": 2147483648, "updatesDir": "/u", "update": )" + kInfo + "}",
       "invalid value: integer `2147483648`, expected i32"},
      {download, R"({"workDoneToken": 1.5, "updatesDir": "/u", "update": )" + kInfo + "}",
       "invalid type: floating point `1.5`, expected an i32 or a string"},
      {download, R"({"workDoneToken": {}, "updatesDir": "/u", "update": )" + kInfo + "}",
       "invalid type: map, expected an i32 or a string"},
      // The missing keys come before the token is looked at.
      {download, R"({"workDoneToken": {}, "update": )" + kInfo + "}", "missing field `updatesDir`"},
      {download, R"({"workDoneToken": {}})", "missing field `updatesDir`"},
      {download, R"({"updatesDir": "/u"})", "missing field `update`"},
      {download, R"({"updatesDir": "/u", "update": ["1", "d", null, null, "https://h/", "f", 3, "c"]})",
       R"({"updatesDir":"/u","update":{"version":"1","releaseDate":"d","releaseNotes":null,"releaseNotesUrl":null,)"
       R"("downloadUrl":"https://h/","fileName":"f","fileSize":3,"checksum":"c"}})"},
      {download, R"(["/u", null])", "invalid type: sequence, expected struct UpdateDownloadParams"},
      {download, "[]", "invalid type: sequence, expected struct UpdateDownloadParams"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;

  // The rows above can show that a token was accepted but not which value was kept, because the
  // params are written without it. Here the record is read directly, with a negative integer as
  // the token.
  auto token = support::json::from_text<UpdateDownloadParams>(
      R"({"workDoneToken": -5, "updatesDir": "/u", "update": )" + kInfo + "}");
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->work_done_token, ProgressToken(-5));
  auto big = support::json::from_text<UpdateInfo>(kInfo);
  ASSERT_TRUE(big.ok());
  // Looks at the number in memory, so this check does not depend on the writer as the table rows
  // do.
  EXPECT_EQ(big->file_size, 9007199254740993u);
}

TEST(UpdateRecords, WrittenForms) {
  // Only the two strings are set. The other fields keep their defaults, which makes the golden
  // file show a response with no update found.
  UpdateCheckResponse none;
  none.app_name = "Lumenar";
  none.current_version = "1.4.0";
  EXPECT_GOLDEN("update_check_response_without_updates.json", none);

  UpdateCheckResponse both = none;
  both.minor_update = *support::json::from_text<UpdateInfo>(kInfo);
  // The copy is taken before the notes are added, so the two updates differ in just the notes and
  // their URL. One golden file then covers both the null and the filled form of these fields.
  both.major_update = both.minor_update;
  both.major_update->release_notes = support::lsp::MarkupContent{support::lsp::MarkupKind::PlainText, "Notes"};
  both.major_update->release_notes_url = *support::url::Url::parse("https://example.com/notes");
  both.release_notes_html_path = "/tmp/updates/ReleaseNotes.html";
  both.verified_installer_path = "/tmp/updates/Setup.exe";
  EXPECT_GOLDEN("update_check_response_with_updates.json", both);
  EXPECT_GOLDEN("update_download_response.json", UpdateDownloadResponse{"/tmp/updates/Setup.exe"});

  // A path that is not UTF-8 cannot be written.
  both.verified_installer_path = "/tmp/\xFF.exe";
  // The response can hold a path of arbitrary bytes, but JSON text must be UTF-8, where the byte
  // FF cannot occur. One such path makes the whole write fail; no partial value comes back.
  auto bad = support::json::to_value(both);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
  // C3 starts a two-byte sequence and the path ends right after it, so a sequence cut short is
  // refused just like a byte that is invalid anywhere.
  auto bad_download = support::json::to_value(UpdateDownloadResponse{"/tmp/\xC3"});
  ASSERT_FALSE(bad_download.ok());
  EXPECT_EQ(bad_download.error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace korvex::server
