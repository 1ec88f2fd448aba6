// Downloading and verifying an installer from a loopback HTTPS server: the
// body is streamed to disk and hashed in chunks, so memory stays flat
// whatever the size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "https_test_server.h"
#include "platform/fs/temp_dir.h"
#include "update/update_download.h"

namespace {

// The peak is a high-water mark that never falls, so the difference between two calls shows only
// growth beyond the earlier peak.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_DownloadAndVerify(benchmark::State& state) {
  const std::uint64_t mib = static_cast<std::uint64_t>(state.range(0));
  std::string block(1 << 20, '\0');
  // Keeps the low byte of each value, so the block starts 7, 138, 13 and goes through all 256 byte
  // values before it repeats.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  // The handler holds `block` and `mib` by reference, so both are declared before the server and
  // outlive it.
  update::testing::HttpsTestServer server([&](const update::testing::TestRequest&) {
    update::testing::TestResponse r{200, {}, block};
    r.repeat = mib;
    return r;
  });
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // Hashes the same block as often as the server repeats it, so the expected digest needs no full
  // body in memory: for 256 that is 256 updates of 1 MiB.
  for (std::uint64_t i = 0; i < mib; ++i) EVP_DigestUpdate(ctx, block.data(), block.size());
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    // High nibble first: the byte 0x0d becomes "0d".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }

  platform::fs::TempDir dir("lumenar-bench");
  update::UpdateSettings settings;
  settings.ca_file = server.ca_file();
  korvex::server::UpdateInfo info;
  info.download_url = *support::url::Url::parse(server.base_url() + "/Setup.exe");
  info.file_name = "Setup.exe";
  // Must agree with the repeated body: 256 << 20 is 268,435,456 bytes.
  info.file_size = mib << 20;
  info.checksum = hex;
  const std::filesystem::path target = std::filesystem::path(dir.path()) / "Setup.exe";

  // Read after the block, the server and the digest are set up, so that their memory does not
  // count as growth.
  const long before = peak_rss_kib();
  for (auto _ : state) {
    update::UpdateDownloader ops(settings);
    auto done = ops.download_update(target, info);
    if (!done.ok()) state.SkipWithError(done.error().message().c_str());
    // Each iteration starts without a target file; the removal is part of the measured time.
    std::filesystem::remove(target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.file_size));
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_DownloadAndVerify)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
