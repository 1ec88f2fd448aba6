#include "lumenar-shim/shim_cli.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "support/utf8/utf8.h"

namespace lumenar::shim {
namespace {

// Lists subcommands by their own names: an alias is accepted, never shown.
class ShimFormatter : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_name(), sub->get_description(), get_column_width());
    return out.str();
  }
  std::string make_expanded(const CLI::App* sub) const override {
    std::stringstream out;
    out << sub->get_name() << "\n" << make_description(sub) << make_positionals(sub)
        << make_groups(sub, CLI::AppFormatMode::Sub) << make_subcommands(sub, CLI::AppFormatMode::Sub);
    std::string text = CLI::detail::find_and_replace(out.str(), "\n\n", "\n");
    if (!text.empty()) text.pop_back();
    return CLI::detail::find_and_replace(text, "\n", "\n  ") + "\n";
  }
};

struct Parsed {
  std::optional<std::string> which_name;
  std::vector<std::string> help_path;  // names after a `help` subcommand
};

// The clap-style `help [SUBCOMMAND]...` below a command with subcommands.
void add_help_subcommand(CLI::App& parent, Parsed& parsed) {
  CLI::App* help = parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("SUBCOMMAND", parsed.help_path, "Print help for the subcommand(s)");
}

// A command of which one subcommand must be chosen; its tree is attached
// before the help subcommand so that `help` is listed last.
CLI::App* add_parent_command(CLI::App& root, const std::string& name, const std::string& about, Parsed& parsed) {
  CLI::App* cmd = root.add_subcommand(name, about);
  cmd->require_subcommand(1);
  add_help_subcommand(*cmd, parsed);
  return cmd;
}

std::string usage_name(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) names.push_back(a->get_name());
  std::reverse(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string help_of(const CLI::App* app) {
  return app->get_formatter()->make_help(app, usage_name(app), CLI::AppFormatMode::Normal);
}

// The last subcommand chosen on the command line.
const CLI::App* deepest_selected(const CLI::App& root) {
  const CLI::App* app = &root;
  while (true) {
    auto selected = app->get_subcommands();
    if (selected.empty()) return app;
    app = selected.front();
  }
}

ParserExit usage_error(std::string text) { return ParserExit{2, "", std::move(text)}; }

std::string file_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i)
    if (!support::utf8::is_valid(argv[i]))
      return usage_error("error: invalid UTF-8 was detected in one or more arguments\n");

  Parsed parsed;
  CLI::App root("", argv.empty() ? std::string("lumenar") : file_name(argv.front()));
  root.formatter(std::make_shared<ShimFormatter>());
  root.set_version_flag("-V,--version", "0.5.0");
  root.require_subcommand(1);

  CLI::App* toolchain = add_parent_command(root, "toolchain", "Manage toolchains and channels", parsed);
  toolchain->alias("tc");
  CLI::App* which = root.add_subcommand("which", "Print full path of the executable for the active toolchain");
  which->add_option("NAME", parsed.which_name, "Optional toolchain name to query");
  CLI::App* delphi = add_parent_command(root, "delphi", "Manage Delphi extensions", parsed);

  std::vector<std::string> reversed(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  std::reverse(reversed.begin(), reversed.end());
  try {
    root.parse(reversed);
  } catch (const CLI::RequiredError& e) {
    // A command given without its subcommand shows its help as the error.
    const CLI::App* app = deepest_selected(root);
    if (std::vector<std::string> rest = root.remaining(true); !rest.empty())
      return usage_error("error: The subcommand '" + rest.front() + "' wasn't recognized\n\n" + help_of(app));
    if (app != &root && app->get_require_subcommand_min() > 0 && app->get_subcommands().empty())
      return usage_error(help_of(app));
    std::ostringstream out, err;
    return ParserExit{root.exit(e, out, err), out.str(), err.str()};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    int status = root.exit(e, out, err);
    if (status != 0) status = 2;
    return ParserExit{status, out.str(), err.str()};
  }

  const CLI::App* leaf = deepest_selected(root);
  if (leaf->get_name() == "help" && leaf->get_parent() != &root) {
    const CLI::App* target = leaf->get_parent();
    for (const std::string& name : parsed.help_path) {
      const CLI::App* next = nullptr;
      try {
        next = target->get_subcommand(name);
      } catch (const CLI::OptionNotFound&) {
      }
      if (next == nullptr || next->get_name() == "help")
        return usage_error("error: The subcommand '" + name + "' wasn't recognized\n");
      target = next;
    }
    return ParserExit{0, help_of(target), ""};
  }

  if (which->parsed()) return ShimCommand(WhichCommand{parsed.which_name});
  if (toolchain->parsed()) return ShimCommand(ToolchainCommand{leaf->get_name()});
  if (delphi->parsed()) return ShimCommand(DelphiCommand{leaf->get_name()});
  return usage_error("error: A subcommand is required but one was not provided.\n");
}

}  // namespace lumenar::shim
