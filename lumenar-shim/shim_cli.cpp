/*
 * Defines the launcher's subcommands as a CLI11 tree, parses a command line with it, and turns the
 * outcome into a `ShimCommand` or a `ParserExit`. `parse_command_line` first rejects what CLI11
 * would let through, then builds the tree, parses, answers a `help` subcommand, and finally
 * converts the chosen leaf. The definition helpers give CLI11 references to locals of that
 * function, or note option pointers in `ToolchainSlots`; these and the root app must stay alive
 * until the conversion is done. The tree is built anew on each call, so nothing carries over
 * between parses.
 */
#include "lumenar-shim/shim_cli.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace lumenar::shim {
namespace {

// Lists subcommands by their own names: an alias is accepted, never shown.
class ShimFormatter : public CLI::Formatter {
 public:
  // Writes `get_name()` in place of CLI11's display name, which would append the aliases.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_name(), sub->get_description(), get_column_width());
    return out.str();
  }
  // Squeezes out blank lines and indents the lines after the name by two spaces: "add\n\nx\n"
  // becomes "add\nx\n", then "add\nx", and finally "add\n  x\n".
  std::string make_expanded(const CLI::App* sub) const override {
    std::stringstream out;
    out << sub->get_name() << "\n" << make_description(sub) << make_positionals(sub)
        << make_groups(sub, CLI::AppFormatMode::Sub) << make_subcommands(sub, CLI::AppFormatMode::Sub);
    std::string text = CLI::detail::find_and_replace(out.str(), "\n\n", "\n");
    // The last newline goes before the indenting and comes back after it; otherwise the block
    // would end in two stray spaces.
    if (!text.empty()) text.pop_back();
    return CLI::detail::find_and_replace(text, "\n", "\n  ") + "\n";
  }
};

// Targets that CLI11 writes to during the parse, so the object must outlive it. The `help`
// subcommands share one `help_path`, as one command line can choose just one of them.
struct Parsed {
  std::optional<std::string> which_name;
  std::vector<std::string> help_path;  // names after a `help` subcommand
};

// The clap-style `help [SUBCOMMAND]...` below a command with subcommands.
void add_help_subcommand(CLI::App& parent, Parsed& parsed) {
  CLI::App* help = parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->group("Subcommands");  // a hidden parent's group is inherited otherwise
  help->add_option("SUBCOMMAND", parsed.help_path, "Print help for the subcommand(s)");
}

// A command of which one subcommand must be chosen; `help` is added after
// its tree so that it is listed last.
CLI::App* add_parent_command(CLI::App& parent, const std::string& name, const std::string& about) {
  CLI::App* cmd = parent.add_subcommand(name, about);
  // Exactly one is allowed. When none is given CLI11 throws `RequiredError`, which
  // `parse_command_line` answers with the command's help.
  cmd->require_subcommand(1);
  return cmd;
}

// Accepted on the command line, never listed in help.
void hide(CLI::App* app) { app->group(""); }

// One argument of a toolchain subcommand, by the id its results use.
struct ArgSlot {
  // Ids repeat between subcommands ("name" is used by several), so a slot is identified by its
  // leaf together with its id.
  const CLI::App* leaf;
  std::string id;
  // Owned by the CLI11 app; valid as long as the root app lives.
  const CLI::Option* option;
  bool flag;
};

struct ToolchainSlots {
  std::vector<ArgSlot> args;
  std::vector<std::string> texts;  // storage CLI11 writes into; looked up through the options
};

constexpr const char* kCommandHelp = "Optional override for the CLI executable path, relative to the toolchain root";

// Adds each argument to its subcommand and records a slot for it in the same step; an option added
// without a slot would be parsed but would not reach `toolchain_results`.
void toolchain_command_definitions(CLI::App& toolchain, ToolchainSlots& slots) {
  // Values are read back from the options' results, so storage is unused.
  auto text = [&](CLI::App* leaf, const std::string& id, const std::string& flag_or_name, const std::string& value_name,
                  bool required, const std::string& help) {
    CLI::Option* opt = leaf->add_option(flag_or_name, help);
    // A positional is already shown by its own name, so just the dashed options get a value name.
    if (flag_or_name.front() == '-') opt->type_name(value_name);
    if (required) opt->required();
    slots.args.push_back(ArgSlot{leaf, id, opt, false});
    return opt;
  };
  auto flag = [&](CLI::App* leaf, const std::string& id, const std::string& name, const std::string& help) {
    CLI::Option* opt = leaf->add_flag(name, help);
    // Makes a repeated flag such as `--pinned --pinned` a usage error instead of a count of two.
    opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    slots.args.push_back(ArgSlot{leaf, id, opt, true});
  };
  auto tail = [&](CLI::App* leaf) {
    text(leaf, "command", "--command", "PATH", false, kCommandHelp);
    flag(leaf, "default", "--default", "Set as default toolchain");
  };

  CLI::App* add = add_parent_command(toolchain, "add", "Register or update a toolchain configuration");
  CLI::App* managed = add->add_subcommand("managed", "Add a managed toolchain");
  text(managed, "name", "NAME", "NAME", true, "Toolchain name");
  text(managed, "channel", "--channel", "CHANNEL", true, "Channel name (stable, preview, etc.)");
  text(managed, "version", "--version", "VERSION", true, "Full SemVer (1.2.3)");
  // Another value, including "X64", fails during the parse, before the results are converted.
  text(managed, "arch", "--arch", "ARCH", false, "Architecture of the toolchain")
      ->check(CLI::IsMember({"x64", "arm64"}));
  flag(managed, "pinned", "--pinned", "Pin the toolchain (prevent upgrades)");
  tail(managed);
  CLI::App* local = add->add_subcommand("local", "Add a local toolchain");
  text(local, "name", "NAME", "NAME", true, "Toolchain name");
  text(local, "path", "--path", "PATH", true, "Absolute path to the local toolchain directory");
  tail(local);
  CLI::App* alias = add->add_subcommand("alias", "Add an alias to another toolchain");
  text(alias, "name", "NAME", "NAME", true, "Toolchain name");
  text(alias, "target", "--target", "TARGET", true, "Target toolchain name");
  tail(alias);
  // The three kinds get a listed group of their own, so they still appear in the help of `add`
  // although `add` itself is hidden from the help of `toolchain`.
  for (CLI::App* kind : {managed, local, alias}) kind->group("Subcommands");
  hide(add);

  CLI::App* remove = toolchain.add_subcommand("remove", "Remove a toolchain configuration");
  remove->alias("rm");
  hide(remove);
  text(remove, "name", "NAME", "NAME", true, "Toolchain name to remove");
  CLI::App* def = toolchain.add_subcommand("default", "Get or set the default toolchain");
  text(def, "name", "TOOLCHAIN", "TOOLCHAIN", false, "The name of the toolchain to set as default");
  toolchain.add_subcommand("list", "List installed toolchains");
  hide(toolchain.add_subcommand("gc", "Clean up unused toolchains"));
}

// Collects what `ToolchainCommand::from_parse_results` reads. A flag of the chosen leaf is present
// even when not given, as false, while a text that was not given has no entry in `values`.
ToolchainParseResults toolchain_results(const CLI::App& toolchain, const CLI::App* leaf, const ToolchainSlots& slots) {
  ToolchainParseResults out;
  // Climbs from the leaf and inserts at the front, so `toolchain add managed` gives {"add",
  // "managed"}. `get_name` returns the own name, so `rm` arrives as "remove".
  for (const CLI::App* a = leaf; a != nullptr && a != &toolchain; a = a->get_parent())
    out.subcommands.insert(out.subcommands.begin(), a->get_name());
  for (const ArgSlot& slot : slots.args) {
    if (slot.leaf != leaf) continue;
    if (slot.flag) out.flags[slot.id] = slot.option->count() > 0;
    else if (slot.option->count() > 0 && !slot.option->results().empty())
      out.values[slot.id] = slot.option->results().front();
  }
  return out;
}

constexpr const char* kResolveLongHelp =
    "Resolve and collect all effective environment variables for the target Delphi IDE.\n\n"
    "The full path to the extension is provided via the `LUMENAR_EXTENSION` environment variable.\n\n"
    "The returned value is a string list of environment variables used by the Lumenar loader when "
    "communicating with the extension DLL.\n\n"
    "Environment variables may originate from: - LUMENAR_SHIM_PATH - LUMENAR_CLI_PATH - LUMENAR_TOOLCHAIN_NAME "
    "- LUMENAR_TOOLCHAIN_DIR - LUMENAR_EXTENSION_PATH - Environment variables defined in the toolchain configuration";

void delphi_command_definitions(CLI::App& delphi, DelphiResolve& resolve) {
  delphi.add_subcommand("enable", "Enable the Lumenar extension for detected Delphi IDE installations");
  delphi.add_subcommand("disable", "Disable the Lumenar extension for detected Delphi IDE installations");
  delphi.add_subcommand("list", "List detected Delphi IDE installations and Lumenar status");
  std::string_view long_help(kResolveLongHelp);
  size_t first_break = long_help.find("\n\n");
  // The first paragraph becomes the one-line description, and the rest, after the blank line, the
  // footer. The `- 1` drops the full stop ending that paragraph, so the text must keep both the
  // stop and the blank line.
  CLI::App* r = delphi.add_subcommand("resolve", std::string(long_help.substr(0, first_break - 1)));
  r->footer(std::string(long_help.substr(first_break + 2)));
  // The three options write straight into `resolve`, which the caller moves into the command after
  // the parse.
  r->add_option("--version", resolve.version, "File Version of the `bds.exe`")->type_name("VERSION")->required();
  r->add_option("--arch", resolve.arch, "Arch of the IDE (x86 or x64)")->type_name("ARCH")->capture_default_str();
  r->add_option("-r,--reg-key", resolve.reg_key, "Alternative registry key (same as `bds.exe -r` switch)")
      ->type_name("REG_KEY");
}

// Gives the full command path, such as "lumenar toolchain add". An empty program name adds no
// leading space.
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
    // Called without a filter, this returns the subcommands seen on the command line, not those
    // defined.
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
  // Starts after the program name, which is not checked.
  for (size_t i = 1; i < argv.size(); ++i)
    if (!support::utf8::is_valid(argv[i]))
      return usage_error("error: invalid UTF-8 was detected in one or more arguments\n");

  // CLI11 takes "--flag=true" as the flag itself; the two flags below
  // `toolchain` take no value at all.
  if (argv.size() > 1 && (argv[1] == "toolchain" || argv[1] == "tc")) {
    // Stops at "--", after which words are no longer options. For "--pinned=yes" the message
    // reports the value 'yes' for '--pinned', the prefix without its "=".
    for (size_t i = 2; i < argv.size() && argv[i] != "--"; ++i)
      for (std::string_view flag : {"--pinned=", "--default="})
        if (argv[i].rfind(flag, 0) == 0)
          return usage_error(fmt::format("error: unexpected value '{}' for '{}' found; no more were expected\n",
                                         argv[i].substr(flag.size()), flag.substr(0, flag.size() - 1)));
  }

  Parsed parsed;
  CLI::App root("", argv.empty() ? std::string("lumenar") : file_name(argv.front()));
  // Subcommands copy the formatter of their parent when they are created, so it has to be set
  // before the first one is added.
  root.formatter(std::make_shared<ShimFormatter>());
  root.set_version_flag("-V,--version", "0.5.0");
  root.require_subcommand(1);

  CLI::App* toolchain = add_parent_command(root, "toolchain", "Manage toolchains and channels");
  toolchain->alias("tc");
  ToolchainSlots slots;
  toolchain_command_definitions(*toolchain, slots);
  // Runs after `add` was hidden and has its three kinds, which puts `help` last in its list.
  add_help_subcommand(*toolchain->get_subcommand("add"), parsed);
  add_help_subcommand(*toolchain, parsed);
  CLI::App* which = root.add_subcommand("which", "Print full path of the executable for the active toolchain");
  which->add_option("NAME", parsed.which_name, "Optional toolchain name to query");
  CLI::App* delphi = add_parent_command(root, "delphi", "Manage Delphi extensions");
  // Declared outside the definitions because CLI11 keeps references to its fields until the parse
  // is over.
  DelphiResolve resolve;
  delphi_command_definitions(*delphi, resolve);
  add_help_subcommand(*delphi, parsed);
  // Set after the subcommands, which would take it over.
  root.footer(
      "Any other command line goes to the `lumenar` of the default toolchain (toolchains.json,\n"
      "in the folder above the launcher's); a first argument +NAME picks the toolchain NAME.");

  // CLI11's vector overload takes the arguments last first. The size test keeps `begin() + 1` from
  // being formed on an empty `argv`.
  std::vector<std::string> reversed(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  std::reverse(reversed.begin(), reversed.end());
  try {
    root.parse(reversed);
  } catch (const CLI::RequiredError& e) {
    // A command given without its subcommand shows its help as the error.
    const CLI::App* app = deepest_selected(root);
    // Words no command took are reported first: `toolchain foo` names 'foo' and adds the help of
    // `toolchain`, instead of saying that a subcommand is missing.
    if (std::vector<std::string> rest = root.remaining(true); !rest.empty())
      return usage_error("error: The subcommand '" + rest.front() + "' wasn't recognized\n\n" + help_of(app));
    if (app != &root && app->get_require_subcommand_min() > 0 && app->get_subcommands().empty())
      return usage_error(help_of(app));
    std::ostringstream out, err;
    // Used here just to write the message; the status is fixed at 2 whatever `exit` returns.
    root.exit(e, out, err);
    return ParserExit{2, out.str(), err.str()};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // `--help` and `--version` also arrive here as exceptions, with status 0 and their text in
    // `out`. The codes CLI11 has for its kinds of errors are all folded into 2.
    int status = root.exit(e, out, err);
    if (status != 0) status = 2;
    return ParserExit{status, out.str(), err.str()};
  }

  const CLI::App* leaf = deepest_selected(root);
  // Answers `help` with the named command's help. `toolchain help add managed` starts at
  // `toolchain` and steps to `add`, then `managed`; with no names the parent's own help is shown.
  if (leaf->get_name() == "help" && leaf->get_parent() != &root) {
    const CLI::App* target = leaf->get_parent();
    for (const std::string& name : parsed.help_path) {
      const CLI::App* next = nullptr;
      try {
        // An unknown name throws, which leaves `next` null for the test below.
        next = target->get_subcommand(name);
      } catch (const CLI::OptionNotFound&) {
      }
      // `help` is refused as a target too, so `toolchain help help` is a usage error.
      if (next == nullptr || next->get_name() == "help")
        return usage_error("error: The subcommand '" + name + "' wasn't recognized\n");
      target = next;
    }
    return ParserExit{0, help_of(target), ""};
  }

  if (which->parsed()) return ShimCommand(WhichCommand{parsed.which_name});
  if (toolchain->parsed()) {
    // The conversion can still refuse results that CLI11 accepted; its message then becomes a
    // usage error with status 2.
    auto command = ToolchainCommand::from_parse_results(toolchain_results(*toolchain, leaf, slots));
    if (auto* error = std::get_if<ParserError>(&command)) return usage_error("error: " + error->message + "\n");
    return ShimCommand(std::get<ToolchainCommand>(std::move(command)));
  }
  if (delphi->parsed()) {
    const std::string& name = leaf->get_name();
    if (name == "enable") return ShimCommand(DelphiCommand{DelphiEnable{}});
    if (name == "disable") return ShimCommand(DelphiCommand{DelphiDisable{}});
    if (name == "list") return ShimCommand(DelphiCommand{DelphiList{}});
    if (name == "resolve") return ShimCommand(DelphiCommand{std::move(resolve)});
    return usage_error("error: The subcommand '" + name + "' wasn't recognized\n");
  }
  return usage_error("error: A subcommand is required but one was not provided.\n");
}

std::string launcher_help(const std::string& argv0) {
  // Goes through the real parser, so the text comes from the same definitions that the parsing
  // uses; `--help` ends the parse early and its text is in `out`.
  ParseOutcome help = parse_command_line({argv0, "--help"});
  const auto* exit = std::get_if<ParserExit>(&help);
  return exit != nullptr ? exit->out : std::string();
}

}  // namespace lumenar::shim
