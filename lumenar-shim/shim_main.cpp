#include "lumenar-shim/shim_main.h"

#include <cstdio>

#include <fmt/format.h>

#include "lumenar-shim/delphi_command.h"
#include "lumenar-shim/shim_cli.h"
#include "lumenar-shim/toolchain_command.h"
#include "lumenar-shim/toolchain_config.h"
#include "platform/process/environment.h"
#include "platform/process/executable.h"

namespace lumenar::shim {
namespace {

int report(const support::Error& error) {
  std::fflush(stdout);
  std::string text = "Error: " + error.report() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return 1;
}

support::Status run_which(const WhichCommand& which, const ShimPaths& paths) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  std::string_view name = which.name ? std::string_view(*which.name) : config->default_toolchain.view();
  auto resolved = resolve_toolchain(*config, name, paths.install_root);
  if (!resolved) return std::move(resolved).error();
  std::string line = resolved->cli_path + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
    return support::Error("failed printing to stdout");
  return {};
}

}  // namespace

platform::process::Command proxy_command(const ResolvedToolchain& resolved, const std::vector<std::string>& args) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(resolved.env.size());
  for (const auto& e : resolved.env) pairs.emplace_back(e.key, e.value);
  platform::process::Command command;
  command.program = resolved.cli_path;
  command.args.reserve(args.size() + 1);
  command.args.push_back(resolved.cli_path);
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env = platform::process::environment_with(pairs);
  return command;
}

support::Result<platform::process::ExitStatus> run_proxy(const ShimPaths& paths, const ProxyMode& proxy) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  std::string_view name =
      proxy.toolchain_override ? std::string_view(*proxy.toolchain_override) : config->default_toolchain.view();
  auto resolved = resolve_toolchain(*config, name, paths.install_root);
  if (!resolved) return std::move(resolved).error();
  std::fflush(nullptr);  // nothing of ours may follow the child's output
  return platform::process::run_to_end(proxy_command(*resolved, proxy.args));
}

int shim_main(int argc, char** argv) {
  auto exe = platform::process::current_exe();
  if (!exe) return report(exe.error());
  auto paths = shim_paths_from_exe(*exe);
  if (!paths) return report(paths.error());

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  LaunchMode mode = sort_command_line(std::move(args));

  if (auto* proxy = std::get_if<ProxyMode>(&mode)) {
    auto status = run_proxy(*paths, *proxy);
    if (!status) return report(status.error());
    platform::process::exit_like(*status);
  }

  std::vector<std::string> full(argv, argv + argc);
  ParseOutcome parsed = parse_command_line(full);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
    return exit->status;
  }
  const ShimCommand& command = std::get<ShimCommand>(parsed);
  support::Status result = std::visit(
      [&](const auto& c) -> support::Status {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, WhichCommand>) return run_which(c, *paths);
        else if constexpr (std::is_same_v<T, ToolchainCommand>) return run_toolchain_command(c, *paths);
        else return run_delphi_command(c, *paths);
      },
      command);
  if (!result) return report(result.error());
  return 0;
}

}  // namespace lumenar::shim
