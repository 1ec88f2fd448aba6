// The command lines of `lumenar` and `lumenar-shim`: the first byte picks
// the program (and whether its outputs are terminals); the rest is the
// arguments after the program's name, separated by NUL as the system hands
// them over. Each goes the way the program's main takes it: the legacy
// form or the parser of `lumenar`; the proxy sort, then the own parser of
// the launcher. A command read must print its debug form.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "lumenar-shim/shim_cli.h"
#include "lumenar-shim/shim_command.h"
#include "lumenar/cli/args.h"
#include "lumenar/cli/legacy.h"
#include "lumenar/cli/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  std::vector<std::string> args;
  std::string_view rest = fuzz::as_text(data + 1, size - 1);
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  if ((data[0] & 1) == 0) {
    if (std::optional<lumenar::cli::Command> legacy = lumenar::cli::legacy_command(args)) {
      (void)lumenar::cli::debug_form(lumenar::cli::Args{std::move(*legacy)});
      return 0;
    }
    const lumenar::cli::Terminals terminals{(data[0] & 2) != 0, (data[0] & 4) != 0};
    lumenar::cli::ParseOutcome parsed = lumenar::cli::parse_command_line(args, "1.2.3", terminals);
    if (parsed.args) {
      (void)lumenar::cli::debug_form(*parsed.args);
    } else if (parsed.status != 0 && parsed.status != 2) {
      __builtin_trap();
    }
    return 0;
  }
  const lumenar::shim::LaunchMode mode = lumenar::shim::sort_command_line(args);
  if (std::holds_alternative<lumenar::shim::ProxyMode>(mode)) return 0;
  args.insert(args.begin(), "/opt/lumenar/bin/lumenar-shim");
  const lumenar::shim::ParseOutcome parsed = lumenar::shim::parse_command_line(args);
  if (const auto* exit = std::get_if<lumenar::shim::ParserExit>(&parsed))
    if (exit->status != 0 && exit->status != 2) __builtin_trap();
  return 0;
}
