/*
 * Describes the update check and the update download as plain records and maps them to JSON. A
 * check is answered with up to two update descriptions; a download request carries one such
 * description and is answered with an installer path. The request frames read and write the
 * records through the tables in support::json, so a member takes part only if a table or a
 * read_extra names it.
 */
#pragma once
// Update records of the language server: the check and download requests
// and their answers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/json/record.h"
#include "support/lsp/types_json.h"
#include "support/url/url_json.h"

namespace korvex::server {

// On the wire as 0 and 1, never by name.
enum class UpdateCheckMode : std::uint8_t { Auto, Manual };

struct UpdateCheckRequestParams {
  UpdateCheckMode mode = UpdateCheckMode::Auto;
  bool auto_download = false;
  std::filesystem::path updates_dir;
  bool operator==(const UpdateCheckRequestParams&) const = default;
};

struct UpdateInfo {
  std::string version;
  std::string release_date;
  // The text and the link are independent: an update can have both, one or neither.
  std::optional<support::lsp::MarkupContent> release_notes;
  std::optional<support::url::Url> release_notes_url;
  support::url::Url download_url;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string checksum;
  bool operator==(const UpdateInfo&) const = default;
};

// Every key is written; absent values as null.
struct UpdateCheckResponse {
  std::string app_name;
  std::string current_version;
  // Two separate optionals, so one answer can offer a minor and a major update side by side.
  std::optional<UpdateInfo> minor_update;
  std::optional<UpdateInfo> major_update;
  std::optional<std::filesystem::path> release_notes_html_path;
  std::optional<std::filesystem::path> verified_installer_path;
  bool operator==(const UpdateCheckResponse&) const = default;
};

// An LSP progress token: a 32-bit integer or a string.
using ProgressToken = std::variant<std::int32_t, std::string>;

struct UpdateDownloadParams {
  std::filesystem::path updates_dir;
  // The same record a check answer holds, so a client can send back the update it was offered
  // without reshaping it.
  UpdateInfo update;
  // The work-done progress part; the server sends no progress, so it is
  // only checked.
  std::optional<ProgressToken> work_done_token;
  bool operator==(const UpdateDownloadParams&) const = default;
};

struct UpdateDownloadResponse {
  // Not optional, unlike the same path in the check answer: a download that yields no installer
  // has to be reported as an error.
  std::filesystem::path verified_installer_path;
  bool operator==(const UpdateDownloadResponse&) const = default;
};

}  // namespace korvex::server

namespace support::json {

template <>
struct NumberedEnum<korvex::server::UpdateCheckMode> {
  // Auto is 0 and Manual is 1. A further enumerator needs its number here and a larger array size.
  static constexpr std::array<std::uint8_t, 2> numbers{0, 1};
};

// A token has no fixed JSON type, so the value itself picks the alternative: 7 becomes the
// integer, "7" the string.
template <>
struct Decode<korvex::server::ProgressToken> {
  static support::Status read(Reader& r, const Value& v, korvex::server::ProgressToken& out);
};

template <>
struct Record<korvex::server::UpdateCheckRequestParams> {
  using T = korvex::server::UpdateCheckRequestParams;
  static constexpr std::string_view name = "UpdateCheckRequestParams";
  static constexpr std::array fields{field<&T::mode>("mode"), field<&T::auto_download>("autoDownload"),
                                     field<&T::updates_dir>("updatesDir")};
};

template <>
struct Record<korvex::server::UpdateInfo> {
  using T = korvex::server::UpdateInfo;
  static constexpr std::string_view name = "UpdateInfo";
  // The two optional members are written as null when absent, so an update without notes still has
  // "releaseNotes": null on the wire.
  static constexpr std::array fields{
      field<&T::version>("version"),
      field<&T::release_date>("releaseDate"),
      field<&T::release_notes>("releaseNotes", WhenAbsent::Null),
      field<&T::release_notes_url>("releaseNotesUrl", WhenAbsent::Null),
      field<&T::download_url>("downloadUrl"),
      field<&T::file_name>("fileName"),
      field<&T::file_size>("fileSize"),
      field<&T::checksum>("checksum"),
  };
};

template <>
struct Record<korvex::server::UpdateCheckResponse> {
  using T = korvex::server::UpdateCheckResponse;
  static constexpr std::string_view name = "UpdateCheckResponse";
  static constexpr std::array fields{
      field<&T::app_name>("appName"),
      field<&T::current_version>("currentVersion"),
      field<&T::minor_update>("minorUpdate", WhenAbsent::Null),
      field<&T::major_update>("majorUpdate", WhenAbsent::Null),
      field<&T::release_notes_html_path>("releaseNotesHtmlPath", WhenAbsent::Null),
      field<&T::verified_installer_path>("verifiedInstallerPath", WhenAbsent::Null),
  };
};

template <>
struct Record<korvex::server::UpdateDownloadParams> {
  using T = korvex::server::UpdateDownloadParams;
  static constexpr std::string_view name = "UpdateDownloadParams";
  // The work-done key is matched by name in read_extra, and values in an array have no names.
  static constexpr bool array_form = false;
  static constexpr std::array fields{field<&T::updates_dir>("updatesDir"), field<&T::update>("update")};
  // The keys besides the two: the work-done part takes "workDoneToken".
  static support::Status read_extra(Reader& r, std::span<const Member* const> extra, T& out);
};

template <>
struct Record<korvex::server::UpdateDownloadResponse> {
  using T = korvex::server::UpdateDownloadResponse;
  static constexpr std::string_view name = "UpdateDownloadResponse";
  static constexpr std::array fields{field<&T::verified_installer_path>("verifiedInstallerPath")};
};

}  // namespace support::json
