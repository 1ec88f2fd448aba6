/*
 * Decides from the first argument alone whether the launcher handles the command line itself or
 * passes it to a toolchain, taking off a leading `+name`.
 */
#include "lumenar-shim/shim_command.h"

namespace lumenar::shim {

LaunchMode sort_command_line(std::vector<std::string> args) {
  if (!args.empty()) {
    const std::string& first = args.front();
    if (first == "toolchain" || first == "tc" || first == "which" || first == "delphi") return CommandMode{};
  }
  ProxyMode proxy;
  if (!args.empty() && !args.front().empty() && args.front().front() == '+') {
    // A lone `+` gives an empty override, not none.
    proxy.toolchain_override = args.front().substr(1);
    args.erase(args.begin());
  }
  proxy.args = std::move(args);
  return proxy;
}

}  // namespace lumenar::shim
