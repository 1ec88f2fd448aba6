// The programs run as a user runs them: the real `lumenar` for the command
// line, and the same entry with doubles in place of the command bodies
// (CLI_DOUBLE, see testprog/double_main.cpp) for errors, panics and logging.

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lumenar/cli/tests/spawn.h"
#include "lumenar/manifest/load.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::cli {
namespace {

using test_support::Finished;
using test_support::spawn;
using test_support::SpawnOptions;
using Argv = std::vector<std::string>;

constexpr const char* kLumenar = LUMENAR_EXE;
constexpr const char* kDouble = LUMENAR_DOUBLE_EXE;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whole-text match where '*' stands for any run of characters.
bool program_glob(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "HH:MM:SS " at the start of a log file line.
bool timed(std::string_view line) {
  auto digit = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  return digit(0) && digit(1) && line.size() > 8 && line[2] == ':' && digit(3) && digit(4) && line[5] == ':' &&
         digit(6) && digit(7) && line[8] == ' ';
}

TEST(Program, CommandLineStatusesAndTexts) {
  struct Case {
    Argv args;
    int status;
    std::string out_has;  // "" : standard output must be empty
    std::string err_has;  // "" : standard error must be empty
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: lumenar <COMMAND>", ""},
      {{"-h"}, 0, "Lumenar CLI and Server", ""},
      {{"help"}, 0, "  open   Open the specified documentation format", ""},
      {{"help", "build"}, 0, "Usage: lumenar build [OPTIONS]", ""},
      {{"--version"}, 0, "lumenar 2026.1.0.1062\n", ""},
      {{"server", "--help"}, 0, "Run Lumenar as Server", ""},
      {{}, 2, "", "Usage: lumenar <COMMAND>"},
      {{"server", "-q"}, 2, "", "error: The following argument was not expected: -q"},
      {{"build", "-q", "-v"}, 2, "", "error: --quiet excludes --verbose"},
      {{"build", "--jobs", "0"}, 2, "", "error: --jobs: invalid value '0'"},
      {{"build", "--jobs", " 3"}, 2, "", "error: --jobs: invalid value ' 3'"},
      {{"build", "--jobs", "0x10"}, 2, "", "error: --jobs: invalid value '0x10'"},
      {{"build", "--log-level", "Debug"}, 2, "", "error: --log-level: invalid value 'Debug'"},
      {{"open"}, 2, "", "error: --output-format is required"},
      {{"frob"}, 2, "", "error: unrecognized subcommand 'frob'"},
      {{"Docs.lmproj", "/docs"}, 2, "", "error: unrecognized subcommand 'Docs.lmproj'"},
      // Parsing succeeded; the command found no project file.
      {{"build", "--jobs", "+3"}, 1, "",
       "Error: No lmproj file found in current dir '{dir}'\n" + std::string(manifest::kNoManifestHint) + "\n"},
      {{"Docs.lmproj", "/doc"}, 1, "", "Error: Failed to read manifest file '"},
  };
  // An empty folder of its own: a project file wherever the test happens
  // to be started must not be built.
  platform::fs::TempDir dir{"lumenar-cli"};
  SpawnOptions in_dir;
  in_dir.cwd = dir.path();
  for (const Case& c : cases) {
    const std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    Finished r = spawn(kLumenar, c.args, in_dir);
    std::string err_has = c.err_has;
    if (size_t at = err_has.find("{dir}"); at != std::string::npos) err_has.replace(at, 5, dir.path());
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    if (c.out_has.empty()) {
      EXPECT_EQ(r.out, "") << label;
    } else {
      EXPECT_TRUE(has(r.out, c.out_has)) << label << "\n" << r.out;
    }
    if (err_has.empty()) {
      EXPECT_EQ(r.err, "") << label;
    } else {
      EXPECT_TRUE(has(r.err, err_has)) << label << "\n" << r.err;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the commands wrote into their folder";
  Finished help = spawn(kLumenar, {"help"});
  EXPECT_FALSE(has(help.out, "server"));
  Finished check_help = spawn(kLumenar, {"check", "--help"});
  EXPECT_FALSE(has(check_help.out, "--jobs"));
  EXPECT_FALSE(has(check_help.out, "--allow"));
}

// Every start pays for each library the loader opens: the HTTP library (and
// the thirty it links) is opened by the update exchange when it needs it,
// the XML and XSLT libraries (with the compression libraries they link)
// when the first document is read, the Markdown renderer when release
// notes are shown; Abseil, OpenSSL, PCRE2 and tidy come from their
// archives, and the symbol index sorts on threads of its own.
TEST(Program, StartsWithoutLibrariesTakenFromArchivesOrOpenedLater) {
  SpawnOptions o;
  o.env["LD_TRACE_LOADED_OBJECTS"] = "1";  // the loader lists what it maps, then stops
  Finished r = spawn(kLumenar, {"--version"}, o);
  ASSERT_TRUE(has(r.out, "libc.so")) << r.out << r.err;
  for (const char* lib : {"libcurl", "libabsl_", "libssl", "libcrypto", "libpcre2", "libtidy", "libxml2", "libxslt",
                          "libz.so", "liblzma", "libmd4c", "libtbb"})
    EXPECT_FALSE(has(r.out, lib)) << lib << "\n" << r.out;
}

TEST(Program, ErrorsAndPanicsEndWithTheirStatus) {
  struct Case {
    std::string action;
    Argv args;
    int status;
    std::string err;  // exact, or a program_glob pattern when `pattern`
    bool pattern;
  };
  const Case cases[] = {
      {"", {"build", "--jobs", "+3"}, 0, "", false},
      {"error", {"check"}, 1,
       "Error: Failed to load manifest file `Docs.lmproj`\n\nCaused by:\n    No such file or directory (os error 2)\n",
       false},
      {"errors", {"open", "-f", "chm"}, 1,
       "Error: Failed to load manifest file `a.lmproj`\n\nCaused by:\n    0: Failed to read file `a.lmproj`\n    1: "
       "invalid digit\n",
       false},
      {"error", {"server", "-v"}, 1, "Error: Failed to load manifest file `Docs.lmproj`\n*", true},
      {"panic", {"build"}, 101, "panicked at *double_main.cpp:*:*:\nquery stack taken\n", true},
      {"throw", {"build"}, 101, "panicked at *run.cpp:*:*:\nboom\n", true},
      {"thread-panic", {"check"}, 101,
       "panicked at *double_main.cpp:*:*:\nfinish_node called without start_node\n", true},
      // Used to end inside the allocator, without a word.
      {"out-of-memory", {"build"}, 101, "panicked at *panic_report.cpp:*:*:\nout of memory\n", true},
  };
  for (const Case& c : cases) {
    Finished r = spawn(kDouble, c.args, SpawnOptions{{{"CLI_DOUBLE", c.action}}});
    EXPECT_EQ(r.status, c.status) << c.action << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.action;
    if (c.pattern) {
      EXPECT_TRUE(program_glob(r.err, c.err)) << c.action << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.action;
    }
    EXPECT_FALSE(has(r.err, "Stack backtrace")) << c.action;
  }
}

const std::string kInfo = " INFO message key=value command=build\n";
const std::string kWarn = " WARN warning record\n";
const std::string kConnection = " INFO connection record\n";

TEST(Program, ConsoleShowsRecordsOnlyWithQuietOrVerbose) {
  struct Case {
    Argv args;
    std::string err;  // a program_glob pattern over standard error
  };
  const std::string args_debug = "DEBUG Args { command: Build(BuildCmd {*}) }\n";
  const Case cases[] = {
      {{"build"}, ""},
      {{"check"}, ""},
      {{"build", "-q"}, kWarn},
      {{"build", "-v"}, kInfo + kWarn + kConnection},
      {{"build", "-vv"}, args_debug + kInfo + "DEBUG debug record\n" + kWarn + kConnection},
      {{"build", "-vvv"}, args_debug + kInfo + "DEBUG debug record\nTRACE trace record\n" + kWarn + kConnection},
      {{"Docs.lmproj", "-DOC"}, kInfo + kWarn + kConnection},
      {{"Docs.lmproj", "/doc", "/silent"}, kWarn},
      {{"server", "-v"}, " INFO message key=value command=server\n" + kWarn + kConnection},
      {{"open", "-f", "html"}, ""},
  };
  for (const Case& c : cases) {
    Finished r = spawn(kDouble, c.args, SpawnOptions{{{"CLI_DOUBLE", "records"}}});
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_TRUE(program_glob(r.err, c.err)) << c.args[0] << " " << c.args.size() << "\n" << r.err;
  }
}

TEST(Program, ConsoleColourExactlyWhenStandardErrorIsATerminal) {
  SpawnOptions pipe{{{"CLI_DOUBLE", "records"}, {"NO_COLOR", "1"}}};
  pipe.unset = {"LUMENAR_LOG_FILE", "LUMENAR_LOG_LEVEL", "TERM"};
  SpawnOptions tty = pipe;
  tty.stderr_tty = true;
  for (const Argv& args : {Argv{"check", "-v"}, Argv{"server", "-v"}}) {
    Finished piped = spawn(kDouble, args, pipe);
    EXPECT_EQ(piped.err, (args[0] == "check" ? " INFO message key=value command=check\n"
                                              : " INFO message key=value command=server\n") +
                             kWarn + kConnection);
    Finished terminal = spawn(kDouble, args, tty);
    EXPECT_EQ(terminal.status, 0);
    EXPECT_TRUE(has(terminal.err, "\x1b[32m INFO\x1b[0m message key=value")) << terminal.err;
    EXPECT_TRUE(has(terminal.err, "\x1b[33m WARN\x1b[0m warning record")) << terminal.err;
  }
  // Help and usage errors follow the same rule.
  SpawnOptions plain_tty;
  plain_tty.stderr_tty = true;
  Finished err = spawn(kLumenar, {"build", "--theme", "dark"}, plain_tty);
  EXPECT_EQ(err.status, 2);
  EXPECT_TRUE(has(err.err, "\x1b[1;31merror:\x1b[0m")) << err.err;
  Finished piped_err = spawn(kLumenar, {"build", "--theme", "dark"});
  EXPECT_FALSE(has(piped_err.err, "\x1b"));
  // NO_COLOR turns the styles off; the log records above kept their colour.
  plain_tty.env["NO_COLOR"] = "1";
  Finished no_color = spawn(kLumenar, {"build", "--theme", "dark"}, plain_tty);
  EXPECT_EQ(no_color.status, 2);
  EXPECT_TRUE(has(no_color.err, "error: ")) << no_color.err;
  EXPECT_FALSE(has(no_color.err, "\x1b")) << no_color.err;
}

// On a terminal, the two kinds of colour: log records (NO_COLOR does not
// change them) and the help and error styles; a dumb terminal gets neither.
TEST(Program, ColourOnTerminalsByNoColorAndTerm) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    bool records_coloured;
    bool styles_coloured;
  };
  const Case cases[] = {
      {"TERM unset", {}, true, true},
      {"TERM=xterm-256color", {{"TERM", "xterm-256color"}}, true, true},
      {"NO_COLOR", {{"NO_COLOR", "1"}}, true, false},
      {"TERM=dumb", {{"TERM", "dumb"}}, false, false},
      {"TERM=dumb and NO_COLOR", {{"TERM", "dumb"}, {"NO_COLOR", "1"}}, false, false},
  };
  for (const Case& c : cases) {
    SpawnOptions tty;
    tty.env = c.env;
    tty.stderr_tty = true;
    SpawnOptions records = tty;
    records.env["CLI_DOUBLE"] = "records";
    Finished logged = spawn(kDouble, {"check", "-v"}, records);
    EXPECT_EQ(logged.status, 0) << c.name;
    EXPECT_TRUE(has(logged.err, " INFO\x1b[0m message") || has(logged.err, " INFO message")) << c.name << logged.err;
    EXPECT_EQ(has(logged.err, "\x1b[32m INFO\x1b[0m message key=value"), c.records_coloured) << c.name << logged.err;
    if (!c.records_coloured) EXPECT_FALSE(has(logged.err, "\x1b")) << c.name << logged.err;

    Finished usage = spawn(kLumenar, {"build", "--theme", "dark"}, tty);
    EXPECT_EQ(usage.status, 2) << c.name;
    EXPECT_TRUE(has(usage.err, "error:")) << c.name << usage.err;
    EXPECT_EQ(has(usage.err, "\x1b[1;31merror:\x1b[0m"), c.styles_coloured) << c.name << usage.err;
    if (!c.styles_coloured) EXPECT_FALSE(has(usage.err, "\x1b")) << c.name << usage.err;
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("cli_log_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Finished run_double(const Argv& args, std::map<std::string, std::string> env = {}, const std::string& action = "records") {
    env["CLI_DOUBLE"] = action;
    SpawnOptions o{env};
    o.cwd = dir_.string();
    return spawn(kDouble, args, o);
  }
  std::string read(const std::string& rel) {
    std::ifstream in(dir_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  size_t entries() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(dir_)) ++n;
    return n;
  }

  std::filesystem::path dir_;
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(LogFileTest, CreatesTheFolderAndAppendsAcrossRuns) {
  for (int i = 0; i < 2; ++i) {
    Finished r = run_double({"build", "--log-file", "logs/run.log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no console sink without -q or -v
  }
  const std::string text = read("logs/run.log");
  EXPECT_EQ(count(text, " INFO lumenar::cli: message key=value command=build\n"), 2u) << text;
  EXPECT_EQ(count(text, " WARN lumenar::cli::reporter: warning record\n"), 2u);
  EXPECT_FALSE(has(text, "engine record"));
  EXPECT_FALSE(has(text, "template record"));
  EXPECT_FALSE(has(text, "connection record"));
  EXPECT_FALSE(has(text, "DEBUG"));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(timed(line)) << line;
  EXPECT_EQ(text.find("\x1b"), std::string::npos);
}

TEST_F(LogFileTest, EnvironmentFallbacksAndWhereNoFileIsWritten) {
  struct Case {
    Argv args;
    std::map<std::string, std::string> env;
    std::string file;   // "" : nothing may be written
    std::string has;    // a line the file must hold
    std::string lacks;  // text the file must not hold
  };
  const Case cases[] = {
      {{"check"}, {{"LUMENAR_LOG_FILE", "env.log"}}, "env.log", " INFO lumenar::cli: message", "DEBUG"},
      {{"check"}, {{"LUMENAR_LOG_FILE", "env.log"}, {"LUMENAR_LOG_LEVEL", "debug"}}, "env.log",
       "DEBUG lumenar::cli: Args { command: Check(CheckCmd {", "TRACE"},
      {{"build", "--log-file", "cli.log", "--log-level", "trace"}, {{"LUMENAR_LOG_FILE", "env.log"}}, "cli.log",
       "TRACE lumenar::cli: trace record", ""},
      {{"build", "--log-level", "debug"}, {}, "", "", ""},
      {{"Docs.lmproj", "/doc"}, {{"LUMENAR_LOG_FILE", "env.log"}}, "", "", ""},
      {{"open", "-f", "html"}, {{"LUMENAR_LOG_FILE", "env.log"}, {"LUMENAR_LOG_LEVEL", "trace"}}, "", "", ""},
      {{"server", "-v", "--log-file", "s.log"}, {}, "s.log", " INFO lumenar::cli: message key=value command=server",
       "connection record"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Finished r = run_double(c.args, c.env);
    EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
    if (c.file.empty()) {
      EXPECT_EQ(entries(), 0u) << c.args[0];
      continue;
    }
    const std::string text = read(c.file);
    EXPECT_TRUE(has(text, c.has)) << c.args[0] << "\n" << text;
    if (!c.lacks.empty()) {
      EXPECT_FALSE(has(text, c.lacks)) << c.args[0] << "\n" << text;
    }
  }
}

TEST_F(LogFileTest, ServerConnectionRecordsReachTheConsoleNotTheFile) {
  Finished r = run_double({"server", "-v", "--log-file", "s.log"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(has(r.err, kConnection)) << r.err;
  EXPECT_FALSE(has(read("s.log"), "connection record"));
}

// A log that cannot be written is an error naming its path, before the
// command runs: nobody wants a run without the log they asked for.
TEST_F(LogFileTest, ALogThatCannotBeWrittenFailsTheCommandNamingIt) {
  std::ofstream(dir_ / "blocker") << "a file where the folder should be";
  std::filesystem::create_directories(dir_ / "taken.log");
  struct Case {
    Argv args;
    std::map<std::string, std::string> env;
    std::string err;  // glob
  };
  const Case cases[] = {
      {{"build", "-q", "--log-file", "blocker/logs/run.log"}, {},
       "Error: Failed to create the log file's folder `*/blocker/logs` (Not a directory (os error 20))\n"},
      {{"check", "-q", "--log-file", "taken.log"}, {},
       "Error: Failed to open the log file `*/taken.log` (Is a directory (os error 21))\n"},
      {{"build", "-q", "--log-file", "logs/"}, {}, "Error: The log file path `logs/` names a folder, not a file\n"},
      {{"build", "-q"}, {{"LUMENAR_LOG_FILE", "blocker/x.log"}},
       "Error: Failed to create the log file's folder `*/blocker` (*)\n"},
  };
  for (const Case& c : cases) {
    Finished r = run_double(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_TRUE(program_glob(r.err, c.err)) << r.err;
    EXPECT_FALSE(has(r.err, kWarn)) << r.err;  // the command did not run
  }
}

TEST_F(LogFileTest, ErrorsAndPanicsAreLoggedBeforeTheFileCloses) {
  Finished r = run_double({"build", "--log-file", "run.log", "--log-level", "debug"}, {}, "error");
  EXPECT_EQ(r.status, 1);
  // The report's lines continue the record, indented.
  EXPECT_TRUE(has(read("run.log"), "DEBUG lumenar: Failed to load manifest file `Docs.lmproj`\n    \n    Caused by:\n"))
      << read("run.log");
  r = run_double({"build", "--log-file", "run.log"}, {}, "panic");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(has(read("run.log"), "ERROR lumenar: panicked at ")) << read("run.log");
}

// The environment record of -vv names every variable but shows only the
// values of those the system reads as settings: the log ends up in bug
// reports, and the update client's key is in the environment too.
TEST(Program, VerboseEnvironmentRecordLeavesOtherValuesOut) {
  const std::string key = "U2VjcmV0S2V5MDEyMzQ1Njc4OWFiY2Q=";
  SpawnOptions o;
  o.env = {{"LUMENAR_HHC_TOOL", "/opt/hhc/hhc"},
           {"BDS", "/opt/rad"},
           {"LUMENAR_UPDATE_CLIENT_KEY", key},
           {"LUMENAR_PROBE", "probe-3141"},
           {"SERVICE_TOKEN", "tok-3141592653"}};
  Finished r = spawn(kLumenar, {"check", "-vv", "--manifest-path", LUMENAR_SOURCE_DIR "/examples/Shapes.lmproj"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t at = r.err.find("DEBUG Environment variables: {");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string record = r.err.substr(at, r.err.find('\n', at) - at);
  EXPECT_TRUE(has(record, R"("LUMENAR_HHC_TOOL": "/opt/hhc/hhc")")) << record;
  EXPECT_TRUE(has(record, R"("BDS": "/opt/rad")")) << record;
  for (const char* hidden : {"LUMENAR_UPDATE_CLIENT_KEY", "LUMENAR_PROBE", "SERVICE_TOKEN"})
    EXPECT_TRUE(has(record, "\"" + std::string(hidden) + "\": <not logged>")) << hidden << record;
  for (const std::string& value : {key, std::string("probe-3141"), std::string("tok-3141592653")})
    EXPECT_FALSE(has(r.err + r.out, value)) << value << r.err;
}

// The project "Deep" of the build tests: Docs.lmproj (Learn pages in out/)
// and Deep.dpr using U.pas, written through `put`.
void program_deep_project(const std::function<void(const std::string&, const std::string&)>& put) {
  put("Docs.lmproj", R"(<?xml version="1.0" encoding="UTF-8"?>
<Project Version="1.0">
  <Title>Deep</Title><Theme>Learn</Theme>
  <FileNamePolicy>0</FileNamePolicy><CompilerVersion>27</CompilerVersion><TargetPlatform>12</TargetPlatform>
  <Sources><Source>Deep.dpr</Source></Sources>
  <Outputs><Output Type="HTML"><Active>true</Active><OutputDirectory>out</OutputDirectory></Output></Outputs>
</Project>
)");
  put("Deep.dpr", "program Deep;\n\nuses\n  U in 'U.pas';\n\nbegin\nend.\n");
}

// A real build in a script (standard error a pipe): what was created and
// the end show as plain lines, and a page that cannot be rendered is an
// Error line that makes the exit status a failure, the other pages written.
TEST(Program, BuildOffATerminalShowsItsOutcomeAndFailsOnAFailedPage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lumenar-build-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  program_deep_project(put);
  auto unit = [&](const std::string& remarks) {
    put("U.pas", "unit U;\n\ninterface\n\n/// <summary>Shallow.</summary>\nprocedure P;\n\n/// <summary>Deep.</summary>\n"
                 "/// <remarks>" + remarks + "</remarks>\nprocedure Q;\n\nimplementation\n\nprocedure P; begin end;\n"
                 "procedure Q; begin end;\n\nend.\n");
  };
  const Argv args = {"build", "--manifest-path", (dir / "Docs.lmproj").string(), "--jobs", "2"};

  unit("<note>fine</note>");
  Finished clean = spawn(kLumenar, args);
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_TRUE(program_glob(clean.err, "     Created " + (dir / "out/index.html").string() + " (5 topics) in *\n"
                                "    Finished building 'Deep' in *\n"))
      << clean.err;

  std::string deep;
  for (int i = 0; i < 120; ++i) deep += "<note>";
  deep += "x";
  for (int i = 0; i < 120; ++i) deep += "</note>";
  unit(deep);
  std::filesystem::remove_all(dir / "out");
  Finished failed = spawn(kLumenar, args);
  EXPECT_EQ(failed.status, 1) << failed.err;
  // A build that reported an error does not say it finished.
  EXPECT_TRUE(program_glob(failed.err, "Error: Failed to render page 'U.Q' to html.\n\nCaused by:\n    *recursion limit*\n"
                                 "     Created * (4 topics) in *\n"
                                 "Error: 1 error occurred while building the documentation\n"))
      << failed.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/U.P.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/U.Q.html"));
  std::filesystem::remove_all(dir);
}

// Two real builds into one output folder at once: the second fails at
// once, naming the folder and the first build's process, and writes
// nothing; the first goes on undisturbed, its pages whole. The first is
// held at its CHM compile (a stand-in compiler that waits for a file), with
// the folder in its hands the whole time.
TEST(Program, TwoBuildsIntoOneFolderTheSecondFailsAtOnce) {
  platform::fs::TempDir dir("lumenar-two");
  const std::filesystem::path root = dir.path();
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(root / name) << text; };
  auto project = [](const std::string& out) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Project Version="1.0">
  <Title>Two</Title><Theme>Learn</Theme>
  <FileNamePolicy>0</FileNamePolicy><CompilerVersion>27</CompilerVersion><TargetPlatform>12</TargetPlatform>
  <Sources><Source>src\Two.dpr</Source></Sources>
  <Outputs><Output Type="HTML"><Active>true</Active><OutputDirectory>)" +
           out + R"(</OutputDirectory></Output>
  <Output Type="CHM"><Active>true</Active><OutputFileName>Two.chm</OutputFileName></Output></Outputs>
</Project>
)";
  };
  put("Docs.lmproj", project("out"));
  // Another folder, the same help file.
  put("Other.lmproj", project("other"));
  std::filesystem::create_directories(root / "src");
  put("src/Two.dpr", "program Two;\n\nuses\n  U in 'U.pas';\n\nbegin\nend.\n");
  put("src/U.pas", "unit U;\n\ninterface\n\n/// <summary>A routine.</summary>\nprocedure P;\n\nimplementation\n\n"
                   "procedure P; begin end;\n\nend.\n");
  put("hhc", "#!/bin/sh\nn=0\nwhile [ ! -f \"" + (root / "release").string() +
                 "\" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                 "out=$(sed -n 's/^Compiled File=//p' \"$1\" | tr -d '\\r')\nprintf 'ITSF' > \"$out\"\nexit 1\n");
  std::filesystem::permissions(root / "hhc", std::filesystem::perms::owner_all);
  SpawnOptions o;
  o.env["LUMENAR_HHC_TOOL"] = (root / "hhc").string();
  const Argv args = {"build", "-q", "--manifest-path", (root / "Docs.lmproj").string()};

  Finished first;
  std::thread running([&] { first = spawn(kLumenar, args, o); });
  const std::filesystem::path lock = root / "out/.lumenar.lock";
  for (int i = 0; i < 400 && !std::filesystem::exists(root / "out/Two.hhp"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string holder;
  std::getline(std::ifstream(lock), holder);
  const std::map<std::string, std::string> pages = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root / "out"))
      if (e.path().extension() == ".html") out[e.path().filename().string()] = (std::stringstream() << std::ifstream(e.path()).rdbuf()).str();
    return out;
  }();
  Finished second = spawn(kLumenar, args, o);
  Finished other = spawn(kLumenar, {"build", "-q", "--manifest-path", (root / "Other.lmproj").string()}, o);
  std::ofstream(root / "release") << "go";
  running.join();

  ASSERT_FALSE(holder.empty()) << "the first build never held the folder";
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.err, "Error: The output folder " + (root / "out").string() +
                            " is in use by another build (held by process " + holder + ")\n");
  EXPECT_EQ(other.status, 1) << other.err;
  EXPECT_EQ(other.err, "Error: The output file " + (root / "Two.chm").string() +
                           " is in use by another build (held by process " + holder + ")\n");
  EXPECT_FALSE(std::filesystem::exists(root / "other/index.html"));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(std::filesystem::exists(lock));
  EXPECT_FALSE(std::filesystem::exists(root / ".Two.chm.lumenar.lock"));
  // The first build's pages are its own, whole.
  EXPECT_GT(pages.size(), 2u);
  for (const auto& [name, text] : pages) {
    const std::string now = (std::stringstream() << std::ifstream(root / "out" / name).rdbuf()).str();
    EXPECT_EQ(now, text) << name;
    EXPECT_TRUE(now.ends_with("</html>") || now.ends_with("</html>\n")) << name;
  }
}

// A small tmpfs, mounted for the test and unmounted after it; not there
// when this process may not mount (no root, no mount namespace).
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& at, const char* size) : at_(at) {
    std::filesystem::create_directories(at);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// The full disk for real: a rebuild into a full 2 MB tmpfs leaves the last
// good site whole, shows its errors once with their count and does not say
// it finished; once there is room again, the next build replaces the site
// and leaves no file of its own behind.
TEST(Program, ARebuildOntoAFullDiskKeepsTheLastGoodSite) {
  platform::fs::TempDir dir("lumenar-full");
  const std::filesystem::path root = dir.path();
  SmallTmpfs disk((root / "disk").string(), "2m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(root / name) << text; };
  auto lmproj = [&](const std::string& title) {
    put("Docs.lmproj", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project Version=\"1.0\"><Title>" + title +
                           "</Title><Theme>Learn</Theme><FileNamePolicy>0</FileNamePolicy><CompilerVersion>27"
                           "</CompilerVersion><TargetPlatform>12</TargetPlatform><Sources><Source>src\\Full.dpr</Source>"
                           "</Sources><Outputs><Output Type=\"HTML\"><Active>true</Active><OutputDirectory>disk\\site"
                           "</OutputDirectory></Output></Outputs></Project>\n");
  };
  std::filesystem::create_directories(root / "src");
  put("src/Full.dpr", "program Full;\n\nuses\n  U in 'U.pas';\n\nbegin\nend.\n");
  std::string unit = "unit U;\n\ninterface\n\n";
  for (int i = 0; i < 20; ++i) unit += "/// <summary>Routine " + std::to_string(i) + ".</summary>\nprocedure P" + std::to_string(i) + ";\n";
  unit += "\nimplementation\n\n";
  for (int i = 0; i < 20; ++i) unit += "procedure P" + std::to_string(i) + "; begin end;\n";
  put("src/U.pas", unit + "\nend.\n");
  const Argv args = {"build", "-q", "--manifest-path", (root / "Docs.lmproj").string()};
  const std::filesystem::path site = root / "disk/site";
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(site))
      if (e.is_regular_file())
        out[std::filesystem::relative(e.path(), site).string()] = (std::stringstream() << std::ifstream(e.path()).rdbuf()).str();
    return out;
  };

  lmproj("Old");
  Finished first = spawn(kLumenar, args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, std::string> good = files();
  ASSERT_GT(good.size(), 20u);
  {
    std::ofstream filler(root / "disk/filler", std::ios::binary);
    const std::string block(1 << 16, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

  lmproj("New");
  Finished full = spawn(kLumenar, args);
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(program_glob(full.err, "Error: Failed to write to file *.\n\nCaused by:\n    No space left on device (os error 28)\n"
                                     "Error: * more errors of the same kind as the one above (No space left on device (os error 28))\n"
                                     "Error: * errors occurred while building the documentation\n"))
      << full.err;
  EXPECT_FALSE(has(full.err, "Finished"));
  EXPECT_EQ(files(), good);  // every page and script as the last good build left it

  std::filesystem::remove(root / "disk/filler");
  Finished again = spawn(kLumenar, args);
  EXPECT_EQ(again.status, 0) << again.err;
  const std::map<std::string, std::string> now = files();
  EXPECT_EQ(now.size(), good.size());
  for (const auto& [name, text] : now) EXPECT_EQ(name.find(".lumenar-tmp-"), std::string::npos) << name;
  EXPECT_NE(now.at("index.html").find("New"), std::string::npos);
}

// Small sources that ask for a great deal: files that include each other
// twice over, a cref of a megabyte of dotted names, an identifier of a
// megabyte. Each run ends with its diagnostic or its pages, and every
// message stays short.
TEST(Program, HostileSourcesEndWithADiagnostic) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumenar-hostile-" + std::to_string(::getpid()));
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  auto unit = [&](const std::string& intf) {
    put("U.pas", "unit U;\n\ninterface\n\n" + intf + "\n\nimplementation\n\nend.\n");
  };
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    std::string name;
    std::function<void()> write;
    std::string command;
    int status;
    std::string err;  // a glob of standard error
  };
  const Case cases[] = {
      {"include fan-out",
       [&] {
         for (int i = 0; i < 28; ++i) put(fmt::format("b{:02}.inc", i), fmt::format("{{$I b{0:02}.inc}}{{$I b{0:02}.inc}}", i + 1));
         put("b28.inc", "");
         unit("{$I b00.inc}\n/// <summary>S.</summary>\nprocedure P;");
       },
       "check", 0, "*[Error] *.inc:1:*: Too many include files in one unit (more than 16384): 'b*.inc'\n*Finished checking*"},
      {"long dotted cref",
       [&] {
         std::string cref;
         for (int i = 0; i < (1 << 19); ++i) cref += "A.";
         unit("/// <summary><see cref=\"" + cref + "B\"/></summary>\nprocedure P;");
       },
       "check", 1, "*Cref unresolved 'A.A.A.*A....'*1 errors found.\n"},
      {"long identifier",
       [&] { unit("/// <summary>S.</summary>\nprocedure P" + megabyte + ";"); },
       "build", 0, "     Created * (4 topics) in *\n    Finished building 'Deep' in *\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    program_deep_project(put);
    c.write();
    Argv args = {c.command, "--manifest-path", (dir / "Docs.lmproj").string()};
    if (c.command == "check") args.push_back("-v");
    Finished run = spawn(kLumenar, args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err.substr(0, 2000);
    EXPECT_TRUE(program_glob(run.err, c.err)) << c.name << ": " << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 4000u) << c.name;
  }
  // The long name's page has a name a file system holds, and the unit's
  // contents link to it.
  std::string page;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out"))
    if (e.path().filename().string().starts_with("U.Pxxx")) page = e.path().filename().string();
  EXPECT_LE(page.size(), 120u);
  EXPECT_TRUE(page.ends_with(".html")) << page;
  std::ifstream toc(dir / "out/toc/U.js");
  const std::string links((std::istreambuf_iterator<char>(toc)), std::istreambuf_iterator<char>());
  EXPECT_NE(links.find("\"" + page + "\""), std::string::npos) << links.substr(0, 400);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumenar::cli
