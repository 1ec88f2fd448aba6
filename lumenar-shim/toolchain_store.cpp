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

}  // namespace lumenar::shim
