/*
 * Narrows the received toolchain to four fields and passes them to the server's apply_toolchain,
 * together with the platform read from that same server just before.
 */
#include "update/toolchain_change.h"

namespace update {

korvex::server::ToolchainOptions toolchain_options(const korvex::env::Toolchain& toolchain) {
  return {toolchain.kind, toolchain.version, toolchain.arch, toolchain.reg_key};
}

void did_change_toolchain(ToolchainTarget& server, const korvex::server::DidChangeToolchainParams& params) {
  const korvex::env::Platform platform = server.target_platform();
  server.apply_toolchain(toolchain_options(params.toolchain), std::nullopt, platform);
}

}  // namespace update
