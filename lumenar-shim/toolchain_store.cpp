/*
 * Moves the configuration between disk and memory and lets commands take turns at changing it.
 * Loading checks for UTF-8 before parsing, and failures of load and lock are wrapped in a message
 * naming the path as the caller gave it. Load and save do not call lock, so the caller must hold
 * it across both.
 */
#include <chrono>

#include <fmt/format.h>

#include "lumenar-shim/toolchain_config.h"
#include "platform/fs/local_file.h"
#include "support/utf8/utf8.h"

namespace lumenar::shim {

support::Result<ToolchainConfig> ToolchainConfig::load(const std::string& path) {
  auto bytes = platform::fs::read_local_file(path);
  if (!bytes) return std::move(bytes).error().context(fmt::format("Failed to read config file: {}", path));
  if (!support::utf8::is_valid(*bytes))
    return support::Error::with_cause(fmt::format("Failed to read config file: {}", path),
                                      support::Error("stream did not contain valid UTF-8"));
  auto config = parse_toolchain_config(*bytes);
  if (!config) return std::move(config).error().context(fmt::format("Failed to parse config JSON: {}", path));
  return config;
}

support::Status ToolchainConfig::save(const std::string& path) const {
  return platform::fs::write_replacing(path, write_toolchain_config(*this));
}

support::Result<platform::fs::FileLock> ToolchainConfig::lock(const std::string& path) {
  auto failed = [&](support::Error e) { return std::move(e).context(fmt::format("Failed to lock config file: {}", path)); };
  // Links are resolved first, so commands that reach one file by different links contend for the
  // same lock.
  auto target = platform::fs::follow_links(path);
  if (!target) return failed(std::move(target).error());
  const size_t slash = target->find_last_of('/');
  // For "/a/b.json" this creates "/a"; a bare name or a file directly under the root needs no
  // folder.
  if (slash != std::string::npos && slash > 0)
    if (auto made = platform::fs::create_dir_all(target->substr(0, slash)); !made.ok()) return failed(std::move(made).error());
  // Generous: a change takes milliseconds; only a stuck launcher holds it longer.
  auto lock = platform::fs::FileLock::acquire(*target + ".lock", std::chrono::seconds(30));
  if (!lock) return failed(std::move(lock).error());
  return std::move(*lock);
}

}  // namespace lumenar::shim
