/*
 * Turns the words after the program name into a ParseOutcome: either a filled-in command to run,
 * or a status with ready-made help, version or error text. Each call builds a fresh Definition,
 * which describes the subcommands and options to CLI11 and keeps pointers to them. The first word
 * is checked by hand, then CLI11 parses the rest, and its exceptions are turned into text laid out
 * by the functions here instead of by the library. After a parse that succeeds, small readers such
 * as single, jobs_of and log_of copy the results into plain structs, so nothing returned points
 * back into the Definition. The same option pointers also drive the help, together with the
 * choices and hidden tables, so a new option has to be entered there as well.
 */
#include "lumenar/cli/parse.h"

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "support/core/decimal.h"

namespace lumenar::cli {
namespace {

// Also serves as a marker: render_help compares its about text with this one to decide whether to
// append the project file section.
constexpr std::string_view kLongAbout = "Lumenar\n\nGenerate documentation from Delphi projects.";
constexpr std::string_view kAbout = "Lumenar CLI and Server";
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";
// The end of the long help: where the commands' project file comes from.
constexpr std::string_view kProjectFileHelp =
    "  build, check and open read a documentation project file (.lmproj): --manifest-path, else\n"
    "  the one in the current folder. `LumenarWizard Docs.lmproj -import:App.groupproj -compiler:27`\n"
    "  writes one for a project group; its elements: docs/PROJECT-FILE.md\n";

// ANSI styles of help and error texts; plain when the text does not go to
// a terminal.
struct Style {
  bool on = false;
  // With styling on, wrap("96", "build") gives ESC[96m, the word, then ESC[0m. The closing code
  // resets all attributes, so wrapped pieces can be joined but not nested.
  std::string wrap(std::string_view code, std::string_view s) const {
    return on ? fmt::format("\x1b[{}m{}\x1b[0m", code, s) : std::string(s);
  }
  std::string heading(std::string_view s) const { return wrap("1;32", s); }
  std::string literal(std::string_view s) const { return wrap("96", s); }
  std::string placeholder(std::string_view s) const { return wrap("36", s); }
  std::string error_label(std::string_view s) const { return wrap("1;31", s); }
  std::string valid(std::string_view s) const { return wrap("1;4;36", s); }
  std::string invalid(std::string_view s) const { return wrap("1;31", s); }
};

// Positive; checked as text because the parser's own integer conversion
// also takes blanks and hexadecimal.
std::optional<uint64_t> parse_positive(std::string_view s) {
  // Text that is not a number leaves v empty; an empty optional never equals 0, so it skips the
  // test below and is returned as it is.
  std::optional<uint64_t> v = support::parse_decimal(s);
  if (v == 0u) return std::nullopt;
  return v;
}

// Holds the parser definition and where each option's value lands.
struct Definition {
  // Declared before the options are built because the validators take a copy of it; their messages
  // end up in the error text, hence the style for standard error.
  Style err_style;
  CLI::App app{std::string(kLongAbout), "lumenar"};
  // Accepted values per option, read by render_help for its "[possible values: ...]" note. The
  // check itself is done by the validator, so both must be given the same list.
  std::map<const CLI::Option*, std::vector<std::string>> choices;
  std::set<const CLI::Option*> hidden;  // parsed, not shown in the help

  // Both pointers stay null for a subcommand that never went through log_options, as with open.
  struct Log {
    CLI::Option* file = nullptr;
    CLI::Option* level = nullptr;
  };
  // Handles into the parser, which owns the objects. An option that a subcommand does not define
  // stays null: single() accepts that, while count_of and log_of dereference without asking.
  struct Sub {
    CLI::App* app = nullptr;
    CLI::Option* manifest = nullptr;
    CLI::Option* format = nullptr;
    CLI::Option* theme = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* dry_run = nullptr;
    CLI::Option* open = nullptr;
    CLI::Option* allow = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* verbose = nullptr;
    Log log;
  };
  Sub build, check, open, server;
  CLI::App* help = nullptr;
  // Filled by the parser with the words after "help"; read directly once the parse is done.
  std::vector<std::string> help_names;
  // Values land here; the parser keeps pointers into it.
  std::vector<std::unique_ptr<std::string>> strings;
  std::vector<std::unique_ptr<std::vector<std::string>>> lists;

  // Each string is allocated on its own, so a reference handed to the parser stays valid when the
  // vector grows. The values are later read from the options' own results, not from here.
  std::string& str() { return *strings.emplace_back(std::make_unique<std::string>()); }

  // An empty string returned from a CLI11 validator means the value is accepted; other text
  // becomes the error. The lambda holds copies because it runs during the parse, long after this
  // call. With html and chm allowed, "pdf" gives "invalid value 'pdf' [possible values: html,
  // chm]".
  CLI::Validator one_of(std::vector<std::string> values, bool allow_empty = false) {
    Style st = err_style;
    return CLI::Validator(
        [values, st, allow_empty](std::string& v) -> std::string {
          if ((allow_empty && v.empty()) || std::find(values.begin(), values.end(), v) != values.end()) return {};
          std::string list;
          for (const auto& x : values) list += (list.empty() ? "" : ", ") + st.valid(x);
          return fmt::format("invalid value '{}' [possible values: {}]", st.invalid(v), list);
        },
        "", "");
  }

  CLI::Option* value(CLI::App* sub, const std::string& names, std::string_view placeholder, const std::string& help) {
    return sub->add_option(names, str(), help)->option_text(std::string(placeholder));
  }
  CLI::Option* choice(CLI::App* sub, const std::string& names, std::string_view placeholder, const std::string& help,
                      std::vector<std::string> values) {
    CLI::Option* o = value(sub, names, placeholder, help);
    // one_of takes its own copy of the list, so this has to come before the move in the next step.
    o->check(one_of(values));
    choices[o] = std::move(values);
    return o;
  }
  // The check uses the same parse_positive as jobs_of, so a value that gets past it converts later
  // without a second error path. "0" is refused here.
  CLI::Option* jobs(CLI::App* sub) {
    Style st = err_style;
    return value(sub, "-j,--jobs", "<N>", "Number of parallel jobs, defaults to number of CPUs")
        ->check(CLI::Validator(
            [st](std::string& v) -> std::string {
              if (parse_positive(v)) return {};
              return fmt::format("invalid value '{}': expected a positive whole number", st.invalid(v));
            },
            "", ""));
  }
  // Needs s.app to be set. The flags are bound to no variable: quiet and verbose are read later
  // from their occurrence counts, which is how -vvv becomes 3. Giving both is a parse error.
  void verbosity(Sub& s) {
    s.quiet = s.app->add_flag("-q,--quiet")->description("Suppress all messages except for warnings and errors");
    s.verbose = s.app->add_flag("-v,--verbose")->description("Print verbose information (-v, -vv, -vvv)");
    s.quiet->excludes(s.verbose);
    s.verbose->excludes(s.quiet);
  }
  // The environment is consulted when the option is not on the command line. A value found there
  // is stored as a result of the option, so log_of treats both sources alike.
  void log_options(Sub& s) {
    s.log.file = value(s.app, "--log-file", "<PATH>", "Log detailed messages to a specified file")
                     ->envname("LUMENAR_LOG_FILE");
    s.log.level = choice(s.app, "--log-level", "<LEVEL>", "Log level", {"error", "warn", "info", "debug", "trace"})
                      ->envname("LUMENAR_LOG_LEVEL");
  }

  Definition(std::string_view version, Style err) : err_style(err) {
    // Has to precede the add_subcommand calls: CLI11 copies the parent's help flag, with its
    // description, into a subcommand when it is created.
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", fmt::format("lumenar {}", version), "Print version");
    // Exactly one subcommand per run. The last branch of parse_command_line relies on this when it
    // takes whatever remains to be server.
    app.require_subcommand(1);

    build.app = app.add_subcommand("build", "Build documentation for Delphi projects");
    build.manifest = value(build.app, "--manifest-path", "<PATH>", "Path to the project file (.lmproj)");
    build.format = choice(build.app, "-f,--output-format", "<FMT>", "Specify the output format to build",
                          {"html", "chm"});
    build.theme = choice(build.app, "--theme", "<THEME>", "", {"legacy", "learn"});
    build.jobs = jobs(build.app);
    build.dry_run = build.app->add_flag("--dry-run")->description("Simulate the building process without producing output files");
    auto& open_values = *lists.emplace_back(std::make_unique<std::vector<std::string>>());
    // The value is optional, so the validator also lets an empty one through; that stands for
    // --open without a format.
    build.open = build.app->add_option("--open", open_values, "Open the generated documentation when finished")
                     ->expected(0, 1)
                     ->option_text("[<FMT>]")
                     ->check(one_of({"html", "chm"}, true));
    // Entered by hand because this option is not made by choice(), which would do it.
    choices[build.open] = {"html", "chm"};
    build.allow = choice(build.app, "--allow", "<LINT>", "Set lint allowed", {"cref_unresolved"});
    hidden.insert(build.allow);
    verbosity(build);
    log_options(build);

    check.app = app.add_subcommand("check", "Check documentation for Delphi projects");
    check.manifest = value(check.app, "--manifest-path", "<PATH>", "Path to the project file (.lmproj)");
    check.jobs = jobs(check.app);
    check.allow = choice(check.app, "--allow", "<LINT>", "Set lint allowed", {"cref_unresolved"});
    // Hidden from the help only: check still accepts both options and passes them on in CheckCmd.
    hidden.insert({check.jobs, check.allow});
    verbosity(check);
    log_options(check);

    open.app = app.add_subcommand("open", "Open the specified documentation format");
    open.manifest = value(open.app, "--manifest-path", "<PATH>", "Path to the project file (.lmproj)");
    // Being required, it is also spelled out by usage_line: "lumenar open [OPTIONS]
    // --output-format <FMT>".
    open.format = choice(open.app, "-f,--output-format", "<FMT>", "", {"html", "chm"})->required();

    // The empty group keeps server out of the command list in render_help, while find_sub still
    // finds it by name.
    server.app = app.add_subcommand("server", "Run Lumenar as Server")->group("");
    server.verbose = server.app->add_flag("-v,--verbose")->description("Print verbose information (-v, -vv, -vvv)");
    log_options(server);

    help = app.add_subcommand("help", std::string(kHelpAbout));
    help->add_option("command", help_names, "")->option_text("[COMMAND]...");
  }
};

// A null option, one not given and one without stored values all yield nullopt; otherwise the last
// value counts.
std::optional<std::string> single(const CLI::Option* o) {
  if (o == nullptr || o->count() == 0 || o->results().empty()) return std::nullopt;
  return o->results().back();
}

// Anything but "chm" becomes Html, which holds because the validators admit just html and chm. An
// absent value stays absent, so the caller can tell it from a chosen Html.
std::optional<OutputFormat> format_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return *v == "chm" ? OutputFormat::Chm : OutputFormat::Html;
}

// Returns nullopt when neither option has a value, from the command line or the environment. Both
// pointers must be set, so call it only for subcommands that went through log_options.
std::optional<LogOptions> log_of(const Definition::Log& l) {
  if (l.file->count() == 0 && l.level->count() == 0) return std::nullopt;
  LogOptions o;
  o.log_file = single(l.file);
  if (auto v = single(l.level)) {
    // The index is cast to LogLevel ("info" is 2), so this order must match the enumeration's
    // values, and the names must match those accepted in log_options.
    static constexpr std::string_view kNames[] = {"error", "warn", "info", "debug", "trace"};
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (*v == kNames[i]) o.log_level = static_cast<LogLevel>(i);
  }
  return o;
}

// Clamped before narrowing: 256 occurrences would otherwise wrap to 0 and read as not given.
uint8_t count_of(const CLI::Option* o) {
  return static_cast<uint8_t>(std::min<size_t>(o->count(), 255));
}

std::optional<uint64_t> jobs_of(const CLI::Option* o) {
  if (auto v = single(o)) return parse_positive(*v);
  return std::nullopt;
}

// Presence is enough because cref_unresolved is the one value the option accepts; a second lint
// would need a mapping here.
std::optional<Lint> lint_of(const CLI::Option* o) {
  return single(o) ? std::optional<Lint>(Lint::CrefUnresolved) : std::nullopt;
}

// ---- help text ----

std::string option_left(const CLI::Option* o) {
  // Without a short name, four blanks take the place of "-j, ", so the long names line up in one
  // column.
  std::string s;
  const auto& shorts = o->get_snames();
  const auto& longs = o->get_lnames();
  s += shorts.empty() ? "    " : "-" + shorts.front() + ", ";
  if (!longs.empty()) s += "--" + longs.front();
  return s;
}

// Must show the same visible characters as option_left, since append_rows measures the plain text
// and prints this one.
std::string styled_option_left(const CLI::Option* o, const Style& st) {
  std::string s;
  const auto& shorts = o->get_snames();
  const auto& longs = o->get_lnames();
  if (shorts.empty()) {
    s += "    ";
  } else {
    s += st.literal("-" + shorts.front()) + ", ";
  }
  if (!longs.empty()) s += st.literal("--" + longs.front());
  return s;
}

// The left column is kept twice because escape codes add to a string's size without taking up room
// on the screen.
struct Row {
  std::string plain_left;
  std::string styled_left;
  std::string text;
};

// The text column starts two blanks after the longest left part. With "-j, --jobs <N>" (14) as the
// longest, "    --dry-run" (13) gets three blanks. A row without text gets no padding, so no line
// ends in blanks.
void append_rows(std::string& out, const std::vector<Row>& rows) {
  size_t width = 0;
  for (const Row& r : rows) width = std::max(width, r.plain_left.size());
  for (const Row& r : rows) {
    out += "  " + r.styled_left;
    if (!r.text.empty()) {
      out.append(width - r.plain_left.size() + 2, ' ');
      out += r.text;
    }
    out += '\n';
  }
}

// "lumenar build [OPTIONS]", with the required options spelled out.
std::string usage_line(const Definition& d, const CLI::App* app, const Style& st) {
  // Told apart by address, so `app` must come from this same Definition.
  const bool top = app == &d.app;
  std::string usage = st.literal(top ? "lumenar" : "lumenar " + app->get_name());
  if (top) {
    usage += " " + st.placeholder("<COMMAND>");
  } else if (app == d.help) {
    usage += " " + st.placeholder("[COMMAND]...");
  } else {
    usage += " [OPTIONS]";
    for (const CLI::Option* o : app->get_options())
      if (o->get_required() && !o->get_lnames().empty())
        usage += " " + st.literal("--" + o->get_lnames().front()) + " " + st.placeholder(o->get_option_text());
  }
  return usage;
}

std::string render_help(const Definition& d, const CLI::App* app, const Style& st, std::string_view about) {
  std::string out;
  out += about;
  out += "\n\n";
  const std::string usage = usage_line(d, app, st);
  out += st.heading("Usage:") + " " + usage + "\n";

  // Given a filter, get_subcommands searches the defined subcommands; without one it returns those
  // found on the command line, which is what selected() uses.
  const auto subs = app->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); });
  if (!subs.empty()) {
    std::vector<Row> rows;
    for (const CLI::App* s : subs) rows.push_back({s->get_name(), st.literal(s->get_name()), s->get_description()});
    out += "\n" + st.heading("Commands:") + "\n";
    append_rows(out, rows);
  }

  // The help and version flags come last.
  std::vector<const CLI::Option*> opts, tail;
  for (const CLI::Option* o : app->get_options()) {
    // Positionals appear in the usage line instead, as "[COMMAND]..." does for help.
    if (d.hidden.count(o) > 0 || o->get_positional()) continue;
    (o == app->get_help_ptr() || o->get_single_name() == "version" ? tail : opts).push_back(o);
  }
  opts.insert(opts.end(), tail.begin(), tail.end());
  std::vector<Row> rows;
  for (const CLI::Option* o : opts) {
    Row r{option_left(o), styled_option_left(o, st), o->get_description()};
    // Tests the maximum rather than the minimum because --open may take no value and must still
    // show its placeholder.
    if (!o->get_option_text().empty() && o->get_expected_max() > 0) {
      r.plain_left += " " + o->get_option_text();
      r.styled_left += " " + st.placeholder(o->get_option_text());
    }
    if (auto it = d.choices.find(o); it != d.choices.end()) {
      std::string list;
      for (const auto& v : it->second) list += (list.empty() ? "" : ", ") + v;
      // An option without a description, such as --theme, gets no leading blank here.
      r.text += (r.text.empty() ? "" : " ") + std::string("[possible values: ") + list + "]";
    }
    if (!o->get_envname().empty()) r.text += " [env: " + o->get_envname() + "]";
    rows.push_back(std::move(r));
  }
  out += "\n" + st.heading("Options:") + "\n";
  append_rows(out, rows);
  // Compares the text, not the address, so a caller asks for this section by passing the long
  // about.
  if (app == &d.app && about == kLongAbout) out += "\n" + st.heading("Project file:") + "\n" + std::string(kProjectFileHelp);
  return out;
}

const CLI::App* find_sub(const CLI::App& app, const std::string& name) {
  auto found = app.get_subcommands([&](const CLI::App* s) { return s->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// A subcommand is recorded as soon as its name is read, so this also works after the parse has
// thrown: a bad option of build is reported with build's usage.
const CLI::App* selected(const Definition& d) {
  for (const CLI::App* s : d.app.get_subcommands()) return s;
  return &d.app;
}

// `message` may already carry styling and is inserted as it is; the result ends with a line break.
std::string usage_error(const Definition& d, const CLI::App* app, std::string_view message, const Style& st) {
  const std::string usage = usage_line(d, app, st);
  return fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n", st.error_label("error:"), message,
                     st.heading("Usage:"), usage, st.literal("--help"));
}

// The parser words a bad value it read from the environment as if it had
// been given as the option: name the variable instead, so the user does not
// look for an option nobody typed.
std::string from_environment(const Definition& d, std::span<const std::string> args, std::string message) {
  // open is left out because it has no log options. Only the level is looked at, as the log file
  // has no validator that could reject its value.
  for (const Definition::Sub* s : {&d.build, &d.check, &d.server}) {
    const CLI::Option* o = s->log.level;
    if (o == nullptr || o->get_envname().empty()) continue;
    const std::string name = "--" + o->get_lnames().front();
    // CLI11 starts a validation message with the option's name and a colon. "--log-level: invalid
    // value 'x'" thus becomes "environment variable LUMENAR_LOG_LEVEL: invalid value 'x'", the
    // colon being kept by the substr below.
    if (message.rfind(name + ":", 0) != 0) continue;
    // Covers both spellings, "--log-level x" and "--log-level=x". If either was typed, the message
    // stays as the parser worded it.
    const bool typed = std::any_of(args.begin(), args.end(), [&](const std::string& a) {
      return a == name || a.rfind(name + "=", 0) == 0;
    });
    if (typed) break;
    return fmt::format("environment variable {}{}", o->get_envname(), message.substr(name.size()));
  }
  return message;
}

}  // namespace

// result.args is set only on the last path, for a command to run. Each earlier return leaves it
// empty and fills out_text with status 0, or err_text with status 2.
ParseOutcome parse_command_line(std::span<const std::string> args, std::string_view version, Terminals terminals) {
  const Style out_style{terminals.out};
  const Style err_style{terminals.err};
  Definition d(version, err_style);
  ParseOutcome result;

  if (args.empty()) {
    // A bare call counts as a usage error, so the help goes to standard error in that stream's
    // style.
    result.status = 2;
    result.err_text = render_help(d, &d.app, err_style, kAbout);
    return result;
  }

  // A first word that is neither a subcommand nor a top-level flag.
  const std::string& first = args[0];
  if (first.empty() || first[0] != '-') {
    // Done before the parse so that the wording is this program's own. An empty first word ends up
    // here too and is reported as an unknown subcommand.
    if (find_sub(d.app, first) == nullptr) {
      result.status = 2;
      result.err_text = usage_error(d, &d.app, fmt::format("unrecognized subcommand '{}'", err_style.invalid(first)),
                                    err_style);
      return result;
    }
  } else if (first != "-h" && first != "--help" && first != "-V" && first != "--version") {
    // Only the four exact spellings pass, so combined short flags such as "-hV" are refused here.
    result.status = 2;
    result.err_text = usage_error(d, &d.app, fmt::format("unexpected argument '{}'", err_style.invalid(first)),
                                  err_style);
    return result;
  }

  // CLI11 takes arguments from the back of the vector, so the order has to be turned round first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The version and help exceptions derive from ParseError, so their handlers must stand before
  // its handler; otherwise a help request would end as a usage error with status 2.
  try {
    d.app.parse(reversed);
  } catch (const CLI::CallForVersion& e) {
    result.out_text = std::string(e.what()) + "\n";
    return result;
  } catch (const CLI::CallForHelp&) {
    const CLI::App* app = selected(d);
    // "-h" gives the short about, "--help" the long one.
    std::string about = app->get_description();
    if (app == &d.app) {
      // Whichever spelling comes first wins. A word not found gives end(): "--help" alone compares
      // 0 < 1 and is long, "-h" alone compares 1 < 0 and is short.
      const bool long_help = std::find(args.begin(), args.end(), "--help") < std::find(args.begin(), args.end(), "-h");
      about = std::string(long_help ? kLongAbout : kAbout);
    }
    result.out_text = render_help(d, app, out_style, about);
    return result;
  } catch (const CLI::ParseError& e) {
    result.status = 2;
    result.err_text = usage_error(d, selected(d), from_environment(d, args, e.what()), err_style);
    return result;
  }

  if (d.help->parsed()) {
    const CLI::App* target = &d.app;
    for (const std::string& name : d.help_names) {
      // Names resolve one level deep: "help build" selects build, but in "help build x" the search
      // has already left the top level, so x is reported as unrecognized.
      const CLI::App* next = target == &d.app ? find_sub(d.app, name) : nullptr;
      if (next == nullptr) {
        result.status = 2;
        result.err_text = usage_error(d, &d.app, fmt::format("unrecognized subcommand '{}'", err_style.invalid(name)),
                                      err_style);
        return result;
      }
      target = next;
    }
    // Plain "help" gets the long about and with it the project file section, the same as --help.
    const std::string about = target == &d.app ? std::string(kLongAbout) : target->get_description();
    result.out_text = render_help(d, target, out_style, about);
    return result;
  }

  Args parsed;
  if (d.build.app->parsed()) {
    BuildCmd c;
    c.manifest_path = single(d.build.manifest);
    c.output_format = format_of(single(d.build.format));
    if (auto t = single(d.build.theme)) c.theme = *t == "learn" ? Theme::Learn : Theme::Legacy;
    c.jobs = jobs_of(d.build.jobs);
    c.dry_run = d.build.dry_run->count() > 0;
    // Three cases: without --open, c.open stays unset; a bare --open sets it with no format;
    // "--open chm" sets it to Chm.
    if (d.build.open->count() > 0) {
      std::optional<std::string> v = single(d.build.open);
      c.open.emplace((v && !v->empty()) ? format_of(v) : std::nullopt);
    }
    c.allow = lint_of(d.build.allow);
    c.quiet = d.build.quiet->count() > 0;
    c.verbose = count_of(d.build.verbose);
    c.log = log_of(d.build.log);
    parsed.command = std::move(c);
  } else if (d.check.app->parsed()) {
    CheckCmd c;
    c.manifest_path = single(d.check.manifest);
    c.jobs = jobs_of(d.check.jobs);
    c.allow = lint_of(d.check.allow);
    c.quiet = d.check.quiet->count() > 0;
    c.verbose = count_of(d.check.verbose);
    c.log = log_of(d.check.log);
    parsed.command = std::move(c);
  } else if (d.open.app->parsed()) {
    OpenCmd c;
    c.manifest_path = single(d.open.manifest);
    // The option is required, so a parse without it has already failed; the fallback merely
    // unwraps the optional.
    c.output_format = format_of(single(d.open.format)).value_or(OutputFormat::Html);
    parsed.command = std::move(c);
  } else {
    // Reached for server alone: one subcommand is certain to be present, help has returned above,
    // and the other three have their own branches.
    ServerCmd c;
    c.verbose = count_of(d.server.verbose);
    c.log = log_of(d.server.log);
    parsed.command = std::move(c);
  }
  result.args = std::move(parsed);
  return result;
}

}  // namespace lumenar::cli
