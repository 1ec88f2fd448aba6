// The update client's HTTP answers, over HTTPS on loopback: the rest of the
// input after two bytes is sent as it is (status line, headers, body) as
// the service's answer. The first byte picks the update check or the
// installer's download; the second is the size the offer gives the
// installer (that many "i" bytes, and their digest). A download that
// succeeds leaves exactly that installer under its name; one that fails
// leaves no installer.
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "update/client_identity.h"
#include "update/hex.h"
#include "update/tests/https_test_server.h"
#include "update/update_check.h"
#include "update/update_download.h"

namespace {

std::mutex answer_lock;
std::string answer;

update::testing::HttpsTestServer& server() {
  static update::testing::HttpsTestServer s([](const update::testing::TestRequest&) {
    update::testing::TestResponse r;
    std::lock_guard lock(answer_lock);
    r.raw = answer;
    return r;
  });
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size < 2) return 0;
  static const platform::fs::TempDir dir("lumenar-fuzz-update");
  {
    std::lock_guard lock(answer_lock);
    answer.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  }
  update::UpdateSettings settings;
  settings.version = {1, 0, 0, 0};
  settings.base_url = server().base_url();
  settings.client_info_key = "MDEyMzQ1Njc4OWFiY2RlZmdo";
  settings.ca_file = server().ca_file();
  settings.check_timeout = std::chrono::seconds(5);
  settings.download_timeout = std::chrono::seconds(5);
  settings.identity = {dir / "no-machine-id", dir / "no-dmi"};
  const std::filesystem::path updates = std::filesystem::path(dir.path()) / "updates";
  std::error_code ec;
  std::filesystem::remove_all(updates, ec);
  update::UpdateDownloader operations(settings);

  if ((data[0] & 1) == 0) {
    (void)update::check_for_updates(settings, {"Fuzz Client", "1.0"},
                                    {korvex::server::UpdateCheckMode::Auto, (data[0] & 2) != 0, updates}, operations);
    return 0;
  }
  const std::string installer(data[1], 'i');
  korvex::server::UpdateInfo info;
  info.version = "1.2.0.0";
  info.download_url = *support::url::Url::parse(server().base_url() + "/Setup.exe");
  info.file_name = "Setup.exe";
  info.file_size = installer.size();
  info.checksum =
      update::to_hex(update::sha256(std::span(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size())));
  auto downloaded = update::download_installer({updates, info, std::nullopt}, operations);
  if (downloaded) {
    auto kept = platform::fs::read_file(downloaded->verified_installer_path.string());
    if (!kept || *kept != installer) __builtin_trap();
  } else if (std::filesystem::exists(updates / "Setup.exe")) {
    __builtin_trap();
  }
  return 0;
}
