/*
 * Checks how argument lists turn into commands, help texts or usage errors. Each list goes through
 * the local `parse`, which tries the legacy form first and leaves the rest to the command line
 * parser; one test calls `legacy_command` directly. A parsed command is compared through its debug
 * form, so a single string covers all its fields. Without a command, the status tells help (0)
 * from a usage error (2), and the text must be in the matching output. The log variables of the
 * environment can change a result, so the fixture clears them around each of its tests.
 */
#include "lumenar/cli/parse.h"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lumenar/cli/legacy.h"

namespace lumenar::cli {
namespace {

using Argv = std::vector<std::string>;

// What the program does before running anything: the legacy form, else the
// parser.
ParseOutcome parse(const Argv& args, Terminals terminals = {}) {
  // A legacy match ends here with status 0 and no texts. The parser never sees those arguments, so
  // neither its checks nor its environment fallbacks apply to them.
  if (auto legacy = legacy_command(args)) return ParseOutcome{Args{*legacy}, 0, "", ""};
  return parse_command_line(args, "2026.1.0.1062", terminals);
}

// The debug form of a default command, with `fields` replacing defaults.
std::string build_form(std::string_view fields_text) {
  // The doubled braces are fmt's escapes for single ones. The text goes in as given and nothing is
  // merged with the defaults, so a caller must spell out every field in the order of the debug
  // form.
  return fmt::format("Args {{ command: Build(BuildCmd {{ {} }}) }}", fields_text);
}

// What a bare `build` gives. A new field in the debug form of the build command has to be added
// here and in the other expected strings.
constexpr std::string_view kBuildDefaults =
    "manifest_path: None, output_format: None, theme: None, jobs: None, dry_run: false, open: None, allow: None, "
    "quiet: false, verbose: 0, log: None";

// Keeps log settings from the developer's shell out of the expected forms, and those set by one
// test out of the next.
class EnvClean : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LUMENAR_LOG_FILE");
    unsetenv("LUMENAR_LOG_LEVEL");
  }
  void TearDown() override { SetUp(); }
};

using ParseCommands = EnvClean;

TEST_F(ParseCommands, GiveTheCommandWithEveryOption) {
  struct Case {
    Argv args;
    std::string debug;
  };
  // `--open` has three states: None when absent, Some(None) when bare, Some(Some(Html)) with a
  // format. Verbosity adds up over all spellings: "-v -v --verbose -vv" is 1+1+1+2 = 5. One
  // leading plus is accepted in a number, so "+3" gives 3. `log` is None only when neither a file
  // nor a level is set. The debug form escapes backslashes, hence the doubled one in the `check`
  // path.
  const Case cases[] = {
      {{"build"}, build_form(kBuildDefaults)},
      {{"build", "--manifest-path", "Docs.lmproj", "-f", "chm", "--theme", "learn", "-j", "+3", "--dry-run", "--open",
        "--allow", "cref_unresolved", "-vv", "--log-file", "logs/run.log", "--log-level", "debug"},
       build_form("manifest_path: Some(\"Docs.lmproj\"), output_format: Some(Chm), theme: Some(Learn), jobs: "
                  "Some(3), dry_run: true, open: Some(None), allow: Some(CrefUnresolved), quiet: false, verbose: 2, "
                  "log: Some(LogOptions { log_file: Some(\"logs/run.log\"), log_level: Some(Debug) })")},
      {{"build", "--open", "html", "--output-format=html", "--jobs=12", "-q", "--theme", "legacy"},
       build_form("manifest_path: None, output_format: Some(Html), theme: Some(Legacy), jobs: Some(12), dry_run: "
                  "false, open: Some(Some(Html)), allow: None, quiet: true, verbose: 0, log: None")},
      {{"build", "-v", "-v", "--verbose", "-vv", "--log-level", "trace"},
       build_form("manifest_path: None, output_format: None, theme: None, jobs: None, dry_run: false, open: None, "
                  "allow: None, quiet: false, verbose: 5, log: Some(LogOptions { log_file: None, log_level: "
                  "Some(Trace) })")},
      {{"check", "-j", "4", "--allow", "cref_unresolved", "-q", "--manifest-path", "a b\\c.lmproj"},
       "Args { command: Check(CheckCmd { manifest_path: Some(\"a b\\\\c.lmproj\"), jobs: Some(4), allow: "
       "Some(CrefUnresolved), quiet: true, verbose: 0, log: None }) }"},
      {{"open", "-f", "chm"}, "Args { command: Open(OpenCmd { manifest_path: None, output_format: Chm }) }"},
      {{"server", "-v", "--log-file", "s.log", "--log-level", "info"},
       "Args { command: Server(ServerCmd { verbose: 1, log: Some(LogOptions { log_file: Some(\"s.log\"), "
       "log_level: Some(Info) }) }) }"},
      {{"server"}, "Args { command: Server(ServerCmd { verbose: 0, log: None }) }"},
  };
  for (const Case& c : cases) {
    ParseOutcome r = parse(c.args);
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(r.args) << c.args[0] << ": " << r.err_text;
    EXPECT_EQ(debug_form(*r.args), c.debug);
    EXPECT_EQ(r.out_text + r.err_text, "");
  }
}

TEST_F(ParseCommands, LegacyFormOrUsageError) {
  // The legacy form builds with verbosity 1 unless its third argument asks for silence, and it
  // keeps the path's letter case as typed.
  const std::string legacy = build_form(
      "manifest_path: Some(\"Docs.LMPROJ\"), output_format: None, theme: None, jobs: None, dry_run: false, open: "
      "None, allow: None, quiet: false, verbose: 1, log: None");
  const std::string silent = build_form(
      "manifest_path: Some(\"Docs.lmproj\"), output_format: None, theme: None, jobs: None, dry_run: false, open: "
      "None, allow: None, quiet: true, verbose: 0, log: None");
  const std::string loud = build_form(
      "manifest_path: Some(\"Docs.lmproj\"), output_format: None, theme: None, jobs: None, dry_run: false, open: "
      "None, allow: None, quiet: false, verbose: 1, log: None");
  struct Case {
    Argv args;
    std::string debug;  // empty: a usage error
  };
  // The project file must come first and the doc switch second, with '-' or '/' in any letter
  // case; "--doc" doesn't count. Only the silent switch has an effect after that: "-quiet" is
  // ignored, and so is "build --jobs 0", which the parser would refuse. A name that is nothing but
  // ".lmproj" has no extension.
  const Case cases[] = {
      {{"Docs.LMPROJ", "-DOC"}, legacy},
      {{"Docs.lmproj", "/doc", "/SILENT"}, silent},
      {{"Docs.lmproj", "-Doc", "-silent"}, silent},
      {{"Docs.lmproj", "/doc", "-quiet"}, loud},
      {{"Docs.lmproj", "/doc", "/silent", "extra"}, silent},
      {{"Docs.lmproj", "/doc", "build", "--jobs", "0"}, loud},
      {{"Docs.lmproj", "/docs"}, ""},
      {{"/doc", "Docs.lmproj"}, ""},
      {{".lmproj", "/doc"}, ""},
      {{"Docs.lmproj.bak", "/doc"}, ""},
      {{"Docs.lmproj"}, ""},
      {{"Docs.lmprojx", "/doc"}, ""},
      {{"Docs.lmproj", "doc"}, ""},
      {{"Docs.lmproj", "--doc"}, ""},
  };
  for (const Case& c : cases) {
    ParseOutcome r = parse(c.args);
    // Lists that miss the legacy form reach the parser, which finds no such subcommand or option
    // and answers with a usage error.
    if (c.debug.empty()) {
      EXPECT_FALSE(r.args) << c.args[0] << " " << c.args.size();
      EXPECT_EQ(r.status, 2) << c.args[0];
      EXPECT_NE(r.err_text.find("error: "), std::string::npos) << r.err_text;
    } else {
      ASSERT_TRUE(r.args) << c.args[0] << " " << c.args[1];
      EXPECT_EQ(debug_form(*r.args), c.debug);
    }
  }
}

TEST(LegacyCommand, KeepsPathBytesAndFindsTheExtensionInTheLastComponent) {
  struct Case {
    Argv args;
    bool legacy;
  };
  // Both '/' and '\' separate components, so an extension on a folder doesn't count. Bytes that
  // aren't valid UTF-8 are allowed in the path but don't match in the switch. The literal is split
  // after \xfe because the 'c' that follows would be read as another hex digit.
  const Case cases[] = {
      {{"dir.lmproj/Docs", "/doc"}, false},
      {{"dir/Docs.LmProj", "/doc"}, true},
      {{"C:\\work\\Docs.lmproj", "/doc"}, true},
      {{"C:\\work.lmproj\\..", "/doc"}, false},
      {{"Do\xff\xfe" "cs.lmproj", "/doc"}, true},
      {{"Docs.lmproj", "/DOC\xff"}, false},
  };
  for (const Case& c : cases) {
    auto cmd = legacy_command(c.args);
    EXPECT_EQ(cmd.has_value(), c.legacy) << c.args[0];
    if (cmd) {
      // The path must come back byte for byte. `std::get` throws if the command isn't a build,
      // which fails the test too.
      EXPECT_EQ(std::get<BuildCmd>(*cmd).manifest_path, c.args[0]);
    }
  }
}

TEST_F(ParseCommands, UsageErrorsNameTheFault) {
  struct Case {
    Argv args;
    // Any part of the error text. Some cases give only the option's name and leave the rest of the
    // wording open.
    std::string message;
  };
  // A job count is a positive decimal number with at most one plus: zero, spaces, hex, an empty
  // value and a number too large for 64 bits are all refused. Values are matched with their letter
  // case, so "Debug" is no log level. `--theme` may not be repeated, unlike `-v`.
  const Case cases[] = {
      {{"build", "--jobs", "0"}, "--jobs: invalid value '0'"},
      {{"build", "--jobs", " 3"}, "--jobs: invalid value ' 3'"},
      {{"build", "--jobs", "3 "}, "--jobs: invalid value '3 '"},
      {{"build", "--jobs", "0x10"}, "--jobs: invalid value '0x10'"},
      {{"build", "--jobs", "-3"}, "--jobs"},
      {{"build", "--jobs", "++3"}, "--jobs: invalid value '++3'"},
      {{"build", "--jobs", ""}, "--jobs: invalid value ''"},
      {{"build", "--jobs", "99999999999999999999999"}, "--jobs: invalid value '99999999999999999999999'"},
      {{"check", "--jobs", "0"}, "--jobs: invalid value '0'"},
      {{"build", "-q", "-v"}, "--quiet excludes --verbose"},
      {{"check", "-v", "--quiet"}, "excludes"},
      {{"server", "-q"}, "-q"},
      {{"open"}, "--output-format is required"},
      {{"open", "-f", "pdf"}, "invalid value 'pdf' [possible values: html, chm]"},
      {{"build", "--log-level", "Debug"}, "invalid value 'Debug' [possible values: error, warn, info, debug, trace]"},
      {{"build", "--theme", "dark"}, "invalid value 'dark' [possible values: legacy, learn]"},
      {{"build", "--allow", "everything"}, "invalid value 'everything' [possible values: cref_unresolved]"},
      {{"build", "--open", "pdf"}, "invalid value 'pdf'"},
      {{"build", "--theme", "learn", "--theme", "legacy"}, "--theme"},
      {{"open", "-f", "html", "-v"}, "-v"},
      {{"frob"}, "unrecognized subcommand 'frob'"},
      {{"--frob"}, "--frob"},
      {{"help", "frob"}, "unrecognized subcommand 'frob'"},
  };
  for (const Case& c : cases) {
    ParseOutcome r = parse(c.args);
    // Some lists have a single argument, so the second is read only when it exists.
    EXPECT_FALSE(r.args) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out_text, "");
    // `rfind` with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err_text.rfind("error: ", 0), 0u) << r.err_text;
    EXPECT_NE(r.err_text.find(c.message), std::string::npos) << r.err_text;
  }
}

TEST_F(ParseCommands, UsageErrorShowsTheSubcommandsUsage) {
  ParseOutcome r = parse({"open"});
  // The full text is pinned: the usage line is that of `open`, not of the whole program.
  EXPECT_EQ(r.err_text,
            "error: --output-format is required\n\nUsage: lumenar open [OPTIONS] --output-format <FMT>\n\n"
            "For more information, try '--help'.\n");
}

TEST_F(ParseCommands, HelpAndVersionGoToStandardOutput) {
  struct Case {
    Argv args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // `server` is left out of the general help but has a help page of its own. In the same way
  // `--allow` is accepted by `build` and `check` but not listed, and `check` doesn't list `--jobs`
  // either. `--help` gives the long text with the project file section, `-h` the short one.
  const Case cases[] = {
      {{"--version"}, {"lumenar 2026.1.0.1062\n"}, {}},
      {{"-V"}, {"lumenar 2026.1.0.1062\n"}, {}},
      {{"--help"},
       {"Lumenar\n\nGenerate documentation from Delphi projects.\n", "  build ", "  check ", "  open ", "--version",
        "\nProject file:\n", "`LumenarWizard Docs.lmproj -import:App.groupproj -compiler:27`", "docs/PROJECT-FILE.md"},
       {"server", "Lumenar CLI and Server"}},
      {{"-h"}, {"Lumenar CLI and Server\n", "  build "}, {"server", "Generate documentation", "LumenarWizard"}},
      {{"help"}, {"  build  Build documentation for Delphi projects", "  check ", "  open ", "-import:App.groupproj"},
       {"server"}},
      {{"help", "build"},
       {"Build documentation for Delphi projects", "Usage: lumenar build [OPTIONS]", "--jobs <N>", "--dry-run",
        "--open [<FMT>]", "--log-file <PATH>"},
       {"--allow"}},
      {{"build", "--help"}, {"Usage: lumenar build [OPTIONS]", "--theme <THEME>"}, {"--allow"}},
      {{"check", "--help"}, {"Usage: lumenar check [OPTIONS]", "--quiet", "--log-level <LEVEL>"}, {"--jobs", "--allow"}},
      {{"server", "--help"}, {"Run Lumenar as Server", "--verbose", "--log-file"}, {"--quiet"}},
      {{"help", "server"}, {"Run Lumenar as Server"}, {}},
      {{"open", "-h"}, {"Usage: lumenar open [OPTIONS] --output-format <FMT>", "[possible values: html, chm]"}, {"--verbose"}},
  };
  for (const Case& c : cases) {
    ParseOutcome r = parse(c.args);
    const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_FALSE(r.args) << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.err_text, "") << label;
    for (const auto& p : c.present) EXPECT_NE(r.out_text.find(p), std::string::npos) << label << " lacks " << p << "\n" << r.out_text;
    for (const auto& a : c.absent) EXPECT_EQ(r.out_text.find(a), std::string::npos) << label << " has " << a << "\n" << r.out_text;
    // No terminal is passed here, so an escape character would mean that styles leak into piped
    // help.
    EXPECT_EQ(r.out_text.find('\x1b'), std::string::npos) << label;
  }
}

TEST_F(ParseCommands, NoArgumentsPrintsTheHelpAsAUsageError) {
  ParseOutcome r = parse({});
  // The same usage text that `--help` sends to standard output goes to standard error here, with a
  // failing status.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out_text, "");
  EXPECT_NE(r.err_text.find("Usage: lumenar <COMMAND>"), std::string::npos);
}

TEST_F(ParseCommands, StylesOnlyForATerminal) {
  // The first flag stands for standard output, the second for standard error. Help follows the
  // first and errors the second.
  ParseOutcome help = parse({"--help"}, Terminals{true, false});
  EXPECT_NE(help.out_text.find("\x1b[1;32mUsage:\x1b[0m"), std::string::npos) << help.out_text;
  EXPECT_NE(help.out_text.find("\x1b[96m--help\x1b[0m"), std::string::npos);
  ParseOutcome err = parse({"build", "--theme", "dark"}, Terminals{true, true});
  EXPECT_EQ(err.err_text.rfind("\x1b[1;31merror:\x1b[0m", 0), 0u) << err.err_text;
  // Inside the message, the refused value and the accepted ones have styles of their own.
  EXPECT_NE(err.err_text.find("\x1b[1;31mdark\x1b[0m"), std::string::npos);
  EXPECT_NE(err.err_text.find("\x1b[1;4;36mlegacy\x1b[0m"), std::string::npos);
  // Help on standard output is plain when only standard error is a terminal.
  EXPECT_EQ(parse({"--help"}, Terminals{false, true}).out_text.find('\x1b'), std::string::npos);
}

TEST_F(ParseCommands, LogOptionsFallBackToTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    Argv args;
    std::string log;  // the debug form of the log member, or "error"
  };
  // An option on the command line wins over its own variable only; the other one still falls back.
  // An empty variable counts as unset. A bad level in the environment is an error even though no
  // option was typed. The legacy form ignores both variables.
  const Case cases[] = {
      {{{"LUMENAR_LOG_FILE", "env.log"}}, {"build"}, "Some(LogOptions { log_file: Some(\"env.log\"), log_level: None })"},
      {{{"LUMENAR_LOG_FILE", "env.log"}, {"LUMENAR_LOG_LEVEL", "debug"}},
       {"check"},
       "Some(LogOptions { log_file: Some(\"env.log\"), log_level: Some(Debug) })"},
      {{{"LUMENAR_LOG_FILE", "env.log"}}, {"server", "--log-file", "cli.log"},
       "Some(LogOptions { log_file: Some(\"cli.log\"), log_level: None })"},
      {{{"LUMENAR_LOG_LEVEL", "trace"}}, {"build", "--log-level", "warn"},
       "Some(LogOptions { log_file: None, log_level: Some(Warn) })"},
      {{{"LUMENAR_LOG_LEVEL", "Debug"}}, {"build"}, "error"},
      {{{"LUMENAR_LOG_FILE", ""}}, {"build"}, "None"},
      {{{"LUMENAR_LOG_FILE", "env.log"}}, {"Docs.lmproj", "/doc"}, "None"},
  };
  for (const Case& c : cases) {
    // The 1 overwrites an existing value. The variables stay set for the whole process until they
    // are cleared.
    for (const auto& [k, v] : c.env) setenv(k, v, 1);
    ParseOutcome r = parse(c.args);
    if (c.log == "error") {
      EXPECT_EQ(r.status, 2);
      // The variable is named, not an option nobody typed.
      EXPECT_NE(r.err_text.find("error: environment variable LUMENAR_LOG_LEVEL: invalid value 'Debug'"),
                std::string::npos)
          << r.err_text;
      EXPECT_EQ(r.err_text.find("--log-level"), std::string::npos) << r.err_text;
    } else {
      ASSERT_TRUE(r.args) << r.err_text;
      const std::string form = debug_form(*r.args);
      // `log` is the last field of these commands, so the closing brace in the search makes the
      // match cover its whole value.
      EXPECT_NE(form.find("log: " + c.log + " }"), std::string::npos) << form;
    }
    // Clears this case's variables before the next one. If an ASSERT above leaves the loop early,
    // `TearDown` does it instead.
    SetUp();
  }
}

}  // namespace
}  // namespace lumenar::cli
