/*
 * Turns the old argument order, project file first and then switches, into an ordinary BuildCmd,
 * or yields nothing when the arguments do not fit.
 */
#include "lumenar/cli/legacy.h"

#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace lumenar::cli {
namespace {

bool is_switch(std::string_view arg, std::string_view word) {
  // The length test comes first, so arg[0] exists even when an empty argument is given.
  return arg.size() == word.size() + 1 && (arg[0] == '/' || arg[0] == '-') &&
         support::names_equal(arg.substr(1), word);
}

}  // namespace

std::optional<Command> legacy_command(std::span<const std::string> args) {
  if (args.size() < 2) return std::nullopt;
  const std::string_view ext = support::winpath::extension(args[0]);
  if (ext.size() != 6 || !support::names_equal(ext, "lmproj")) return std::nullopt;
  if (!is_switch(args[1], "doc")) return std::nullopt;
  const bool silent = args.size() > 2 && is_switch(args[2], "silent");
  BuildCmd cmd;
  cmd.manifest_path = args[0];
  cmd.quiet = silent;
  // Without the silent switch the build logs at info level, as one -v would.
  cmd.verbose = silent ? 0 : 1;
  return Command{std::move(cmd)};
}

}  // namespace lumenar::cli
