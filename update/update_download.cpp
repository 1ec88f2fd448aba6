/*
 * Decides whether a file on disk is the offered installer, and fetches it over HTTPS when it is
 * not. download_installer checks the name, creates the folder and asks the operations object to
 * verify what is already there; a failed check leads to download_update. That method streams the
 * body into a temporary file beside the target, verifies size and SHA-256 there, and then renames
 * it. PartialDownload owns the temporary file meanwhile and deletes it when the download ends
 * early.
 */
#include "update/update_download.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/local_file.h"
#include "support/log/log.h"
#include "update/hex.h"
#include "update/http_client.h"

namespace update {
namespace {

constexpr std::string_view kUpdateDownloadLog = "update";
// 1 MiB, the size of the one buffer through which a file is hashed.
constexpr std::size_t kChunk = 1 << 20;

using namespace korvex::server;

// The installer's name must stay in the folder and leave the release notes be.
support::Status check_installer_name(const UpdateInfo& update) {
  if (!is_plain_file_name(update.file_name))
    return support::Error(fmt::format("Invalid installer file name `{}`", update.file_name));
  if (!is_installer_file_name(update.file_name))
    return support::Error(
        fmt::format("Invalid installer file name `{}`: the name is reserved for the release notes", update.file_name));
  return {};
}

// Removes a partial download unless it was given the installer's name.
struct PartialDownload {
  std::filesystem::path path;
  bool kept = false;
  ~PartialDownload() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!kept) std::filesystem::remove(path, ec);
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::filesystem::path temporary_download_path(const std::filesystem::path& installer) {
  std::filesystem::path temp = installer;
  // Replaces the last extension alone: "Setup-1.2.exe" becomes "Setup-1.2.~exe". Two installers
  // that differ in just that extension share one temporary name.
  temp.replace_extension("~exe");
  return temp;
}

UpdateDownloader::UpdateDownloader(UpdateSettings settings, DownloadProgress progress)
    : settings_(std::move(settings)), progress_(std::move(progress)) {}

support::Status UpdateDownloader::verify_update_file(const std::filesystem::path& path, const UpdateInfo& update) {
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec)
    return support::Error::with_cause(fmt::format("Failed to read metadata of file `{}`", path.string()),
                                      support::Error(ec.message()));
  // The cheap test comes first, so a file of the wrong length is refused without being read.
  if (length != update.file_size)
    return support::Error(fmt::format("Download file size mismatch: expected {}, got {}", update.file_size, length));

  File file(std::fopen(path.c_str(), "rb"));
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return support::Error(fmt::format("Failed to read file `{}`", path.string()));
  if (!file)
    return support::Error::with_cause(fmt::format("Failed to read file `{}`", path.string()),
                                      support::Error(std::strerror(errno)));
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), n);
    // A short read means end of file or a read error; ferror tells them apart after the loop. A
    // file of exactly 2 MiB takes a third read that returns 0.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return support::Error(fmt::format("Failed to read file `{}`", path.string()));
  std::array<unsigned char, 32> digest{};
  unsigned int digest_len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_len);

  std::vector<std::uint8_t> expected;
  const std::string& hex = update.checksum;
  const auto digit = &hex_digit;
  // Characters are checked before the digit count, so "abz" is reported for its 'z' and not for
  // its odd length. The pair loop below relies on both checks.
  for (std::size_t i = 0; i < hex.size(); ++i)
    if (digit(hex[i]) < 0)
      return support::Error::with_cause(fmt::format("Failed to decode checksum `{}`", hex),
                                        support::Error(fmt::format("Invalid character '{}' at position {}", hex[i], i)));
  if (hex.size() % 2 != 0)
    return support::Error::with_cause(fmt::format("Failed to decode checksum `{}`", hex),
                                      support::Error("Odd number of digits"));
  // Two digits make one byte, high half first: "4f" gives 4 * 16 + 15 = 79.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    expected.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  // The length test must stay in front, as std::equal would otherwise read past the 32 digest
  // bytes for a longer checksum. A checksum of 62 digits decodes to 31 bytes and counts as a
  // mismatch.
  if (expected.size() != digest.size() || !std::equal(expected.begin(), expected.end(), digest.begin()))
    return support::Error("Downloaded file checksum mismatch");
  const std::string path_text = path.string();
  support::log::debug(kUpdateDownloadLog, {{"path", path_text}, {"checksum", hex}}, "Verified checksum of the file");
  return {};
}

support::Status UpdateDownloader::download_update(const std::filesystem::path& path, const UpdateInfo& update) {
  // Checked here as well as in download_installer, because this method can be called directly.
  SUPPORT_TRY(check_installer_name(update));
  if (path.filename() != update.file_name)
    return support::Error(fmt::format("Invalid installer file name `{}`", update.file_name));
  // Refused before anything is written.
  const std::string url = update.download_url.str();
  if (update.download_url.scheme() != "https")
    return support::Error::with_cause("Failed to download update", support::Error("only https URLs are fetched"));
  const std::filesystem::path temp = temporary_download_path(path);
  std::error_code ec;
  std::filesystem::remove(temp, ec);  // a leftover of an earlier run

  // Every failure from here on removes what was written.
  PartialDownload partial{temp};
  // Declared after `partial`, so an early return closes the file first and removes it afterwards.
  File file(std::fopen(temp.c_str(), "wb"));
  if (!file) return support::Error(std::strerror(errno));
  support::log::debug(kUpdateDownloadLog, "Download update from `{}` to `{}`", url, temp.string());

  std::uint64_t received = 0;
  bool oversize = false;
  bool write_failed = false;
  // Set ten seconds back so that the first chunk is logged at once. Later lines need a gap of one
  // second, or the full size reached.
  auto last_log = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  HttpRequest request;
  request.url = url;
  request.timeout = settings_.download_timeout;
  request.ca_file = settings_.ca_file;
  const HttpOutcome outcome = http_exchange(request, [&](std::string_view chunk) {
    // Tested before writing, so the file cannot grow past the offered size; the second half
    // catches a sum that wraps around. With 100 bytes expected and 90 received, a chunk of 20 is
    // dropped and the error reports 110.
    if (received + chunk.size() > update.file_size || received + chunk.size() < received) {
      oversize = true;
      received += chunk.size();
      return false;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      write_failed = true;
      return false;
    }
    received += chunk.size();
    if (progress_) progress_(received, update.file_size);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_log >= std::chrono::seconds(1) || received == update.file_size) {
      last_log = now;
      support::log::info(kUpdateDownloadLog, "Downloading update: {} of {} bytes", received, update.file_size);
    }
    return true;
  });
  // Both flags come before the outcome, because the callback itself stopped the exchange and knows
  // the precise reason.
  if (oversize)
    return support::Error(fmt::format("Download file size mismatch: expected {}, got {}", update.file_size, received));
  if (write_failed) return support::Error("Failed to save update file");
  if (outcome.failure != HttpFailure::None)
    return support::Error::with_cause("Failed to download update", support::Error(outcome.error));
  // Writes are buffered, so a full disk may show up just here. FileCloser drops the result of
  // fclose, which makes this the last point where a lost write is noticed.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return support::Error("Failed to save update file");
  // Closed before verification opens the same path again and before the rename.
  file.reset();

  SUPPORT_TRY(verify_update_file(temp, update));
  // Source and target share a folder, so this is a plain rename, and it replaces a file already
  // there under the installer's name.
  std::filesystem::rename(temp, path, ec);
  if (ec)
    return support::Error::with_cause(fmt::format("Failed to rename update file to `{}`.", path.string()),
                                      support::Error(ec.message()));
  partial.kept = true;  // an installer named like a temporary file is that file
  return {};
}

support::Result<UpdateDownloadResponse> download_installer(const UpdateDownloadParams& params,
                                                           UpdateFileOperations& operations) {
  // Comes before the folder is created, so a bad name leaves nothing on disk.
  SUPPORT_TRY(check_installer_name(params.update));
  if (auto made = platform::fs::create_dir_all(params.updates_dir.string()); !made.ok())
    return support::Error::with_cause(
        fmt::format("Failed to create updates directory `{}`", params.updates_dir.string()), std::move(made).error());
  const std::filesystem::path installer = params.updates_dir / params.update.file_name;
  // A missing file, a wrong size and a wrong digest are treated alike: the error is dropped and
  // the download starts.
  if (operations.verify_update_file(installer, params.update).ok()) return UpdateDownloadResponse{installer};
  if (auto done = operations.download_update(installer, params.update); !done.ok()) {
    support::log::debug(kUpdateDownloadLog, "{}", done.error().report());
    return std::move(done).error();
  }
  return UpdateDownloadResponse{installer};
}

}  // namespace update
