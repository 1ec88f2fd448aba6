/*
 * Turns one command line into one of three outcomes: the launcher's help, a subcommand of its own,
 * or this process replaced by a toolchain's program. shim_main first derives the install's paths
 * from the running executable, because the configuration is found through them, and then lets
 * sort_command_line choose between proxy and own command. Help, `which` and the proxy path all
 * resolve through load_and_resolve. Failures travel back as support::Error values until report
 * turns them into text and exit status 1.
 */
#include "lumenar-shim/shim_main.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "lumenar-shim/delphi_command.h"
#include "lumenar-shim/shim_cli.h"
#include "lumenar-shim/toolchain_command.h"
#include "lumenar-shim/toolchain_config.h"
#include "platform/process/environment.h"
#include "platform/process/executable.h"

namespace lumenar::shim {
namespace {

// Standard output is flushed first, so text already printed comes out ahead of the error when both
// streams go to one place. The fixed return value lets callers write `return report(...)`.
int report(const support::Error& error) {
  std::fflush(stdout);
  std::string text = "Error: " + error.report() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return 1;
}

// The toolchain `name` names, or the configuration's default one.
support::Result<ResolvedToolchain> load_and_resolve(const ShimPaths& paths, const std::optional<std::string>& name) {
  auto config = ToolchainConfig::load(paths.config_path);
  if (!config) return std::move(config).error();
  // An override of "" (a lone `+`) counts as given and is looked up as such; the default stands in
  // only when there is no name at all.
  return resolve_toolchain(*config, name ? std::string_view(*name) : config->default_toolchain.view(),
                           paths.install_root);
}

bool write_out(std::string_view text) {
  // The flush is part of the result: a write error may show only then, and text still buffered
  // would be lost once exec replaces the process.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

support::Status run_which(const WhichCommand& which, const ShimPaths& paths) {
  auto resolved = load_and_resolve(paths, which.name);
  if (!resolved) return std::move(resolved).error();
  if (!write_out(resolved->cli_path + "\n")) return support::Error("failed printing to stdout");
  return {};
}

// The depth marker this run was started with: 0 when absent or not a
// number, the cap when too large to read.
unsigned shim_depth() {
  const char* text = std::getenv(std::string(kShimDepthVariable).c_str());
  if (text == nullptr) return 0;
  unsigned value = 0;
  const char* end = text + std::strlen(text);
  // The whole text must be used: "3" gives 3, "3x" and "" give 0. "99999999999" gives the cap, so
  // an absurd value stops the run instead of restarting the count.
  auto [at, ec] = std::from_chars(text, end, value);
  if (ec == std::errc::result_out_of_range) return kMaxShimDepth;
  if (ec != std::errc() || at != end) return 0;
  return value;
}


// `--help` or `-h` alone: the launcher's own help, then that of the default
// toolchain's program, which the run becomes. Without a usable toolchain (no
// toolchains.json yet) the launcher's help stays, and standard error says
// why nothing follows; the run still succeeds.
int run_help(const std::string& argv0, const ShimPaths& paths, const std::string& flag) {
  if (!write_out(launcher_help(argv0))) return report(support::Error("failed printing to stdout"));
  auto resolved = load_and_resolve(paths, std::nullopt);
  if (!resolved) {
    std::string text = "\nThe help of `lumenar` needs a toolchain: " + resolved.error().report() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 0;
  }
  if (!write_out(fmt::format("\n`lumenar` of the toolchain '{}' ({}):\n\n", resolved->name.view(), resolved->cli_path)))
    return report(support::Error("failed printing to stdout"));
  // run_proxy comes back only on failure, so report is not reached once the program has started.
  return report(run_proxy(paths, ProxyMode{std::nullopt, {flag}}));
}

}  // namespace

platform::process::Command proxy_command(const ResolvedToolchain& resolved, const std::vector<std::string>& args,
                                         unsigned depth) {
  // The pairs hold views, so this text and `resolved` must stay alive until environment_with has
  // run.
  const std::string depth_text = std::to_string(depth);
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(resolved.env.size() + 1);
  for (const auto& e : resolved.env) pairs.emplace_back(e.key, e.value);
  pairs.emplace_back(kShimDepthVariable, depth_text);
  platform::process::Command command;
  command.program = resolved.cli_path;
  command.args.reserve(args.size() + 1);
  command.args.push_back(resolved.cli_path);
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env = platform::process::environment_with(pairs);
  return command;
}

support::Error run_proxy(const ShimPaths& paths, const ProxyMode& proxy) {
  auto resolved = load_and_resolve(paths, proxy.toolchain_override);
  if (!resolved) return std::move(resolved).error();
  std::string_view name = resolved->name.view();
  // Tested before the depth, so a direct loop is named at once instead of after eight nested runs.
  if (platform::process::is_current_exe(resolved->cli_path))
    return support::Error(fmt::format("Toolchain '{}' runs lumenar-shim itself (`{}`): its program must be a lumenar",
                                      name, resolved->cli_path));
  const unsigned depth = shim_depth();
  // A first run reads 0 and hands on 1; one that reads 7 still starts its program with 8, and one
  // that reads 8 stops here.
  if (depth >= kMaxShimDepth)
    return support::Error(fmt::format(
        "Toolchain '{}' was reached through {} launchers in a row ({}): a toolchain's program leads back to lumenar-shim",
        name, depth, kShimDepthVariable));
  // Nothing of the shim's is left to do once the program ends: it takes
  // this process over, so signals reach it and no launcher waits between.
  support::Error failed = platform::process::exec_in_place(proxy_command(*resolved, proxy.args, depth + 1));
  return support::Error::with_cause(fmt::format("Failed to run `{}` of toolchain '{}'", resolved->cli_path, name),
                                    std::move(failed));
}

int shim_main(int argc, char** argv) {
  auto exe = platform::process::current_exe();
  if (!exe) return report(exe.error());
  auto paths = shim_paths_from_exe(*exe);
  if (!paths) return report(paths.error());

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Help is the launcher's only when it stands alone; `--help build` falls through to the proxy
  // with both arguments.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    return run_help(argc > 0 ? argv[0] : "lumenar-shim", *paths, args[0]);
  LaunchMode mode = sort_command_line(std::move(args));

  if (auto* proxy = std::get_if<ProxyMode>(&mode)) return report(run_proxy(*paths, *proxy));

  // `args` has been moved from, and the parser is given the program name in front, so the list is
  // built anew from argv.
  std::vector<std::string> full(argv, argv + argc);
  ParseOutcome parsed = parse_command_line(full);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
    return exit->status;
  }
  const ShimCommand& command = std::get<ShimCommand>(parsed);
  // The last branch takes whatever is neither of the first two types, so a new ShimCommand
  // alternative would land in run_delphi_command.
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
