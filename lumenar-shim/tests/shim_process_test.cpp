// The built lumenar-shim run as a user runs it, from a temporary install
// root, with a recording test program as the toolchains' `lumenar`.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/fs/local_file.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/environment.h"
#include "platform/process/spawn.h"
#include "lumenar-shim/tests/shim_runner.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;
using platform::process::Command;
using platform::process::ExitStatus;


// What the recording child was given.
struct Record {
  // Holds the program's own path first, then the arguments, which is why the tests put
  // `cli(version)` in front of the list they expect.
  std::vector<std::string> argv;
  std::string cwd;
  // Each entry is one `NAME=value` string, split only when `var` looks a name up.
  std::vector<std::string> env;
  std::string stdin_bytes;
  // Lets the signal test ask whether the toolchain's program still exists after the shim has
  // ended.
  pid_t pid = 0;

  // The `=` must follow the name directly: looking up `A` passes over `AB=1`, because the byte at
  // index 1 is `B`. The strict size test keeps that index inside the entry. `A=` gives an empty
  // string, while an absent variable gives none.
  std::optional<std::string> var(std::string_view name) const {
    for (const std::string& e : env)
      if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
        return e.substr(name.size() + 1);
    return std::nullopt;
  }
};

// A record is a run of items, each a decimal length, a newline and that many raw bytes. The two
// lists are preceded by an item holding their count, so one argument `build` reads as `1\n1` and
// then `5\nbuild`. The fields carry no names: the order of the reads here is the format.
Record parse_record(const std::string& bytes) {
  size_t pos = 0;
  // The length, not a delimiter, ends an item, so arguments may hold newlines or any other byte.
  // For `5\nbuild` at 0, `nl` is 1, `len` is 5 and `pos` becomes 7, the start of the next item. At
  // the end of the bytes `std::stoul` gets an empty string and throws, so a record that lacks
  // items does not pass for one with empty fields.
  auto item = [&] {
    size_t nl = bytes.find('\n', pos);
    size_t len = std::stoul(bytes.substr(pos, nl - pos));
    std::string out = bytes.substr(nl + 1, len);
    pos = nl + 1 + len;
    return out;
  };
  Record r;
  // The count is read once, in the loop's initializer; after that each `item()` call is one
  // argument.
  for (size_t n = std::stoul(item()); n > 0; --n) r.argv.push_back(item());
  r.cwd = item();
  for (size_t n = std::stoul(item()); n > 0; --n) r.env.push_back(item());
  r.stdin_bytes = item();
  r.pid = std::stoi(item());
  return r;
}


// The two versions differ so that the path of the CLI that ran tells which toolchain was chosen.
// The two `env` names of `stable` differ in case and in their last word, to be set against
// inherited variables.
constexpr std::string_view kConfig = R"({
  "default_toolchain": "stable",
  "toolchains": {
    "stable": {
      "type": "managed",
      "channel": "stable",
      "version": "1.0.0",
      "env": {
        "LUMENAR_SHIM_TEST_VAR": "from stable",
        "lumenar_shim_test_case": "lower"
      }
    },
    "beta": {
      "type": "managed",
      "channel": "beta",
      "version": "2.0.0"
    }
  }
})";

// Gives each test an install with two managed toolchains whose CLIs are copies of the recording
// program. A test runs the shim, then reads the record beside each copy to learn which one ran and
// what it was given.
class ShimProcess : public ShimInstall {
 protected:
  void SetUp() override {
    // The base part checks `root_` and puts the shim in place; the steps below build on the same
    // root.
    ShimInstall::SetUp();
    for (const char* version : {"1.0.0", "2.0.0"}) {
      stdfs::create_directories(root_ + "/toolchains/" + version + "/bin");
      // Each version gets a copy of its own, so that its record lies under its own path and the
      // two cannot be mixed up.
      stdfs::copy_file(LUMENAR_RECORD_CHILD_EXE, cli(version));
    }
    write(root_ + "/toolchains.json", kConfig);
  }
  std::string cli(std::string_view version) const { return root_ + "/toolchains/" + std::string(version) + "/bin/lumenar"; }
  // None means that no record file is there, which the tests read as "this program did not run". A
  // record outlives the run that wrote it, so a test that runs the shim repeatedly removes it
  // first.
  std::optional<Record> record(std::string_view version) const {
    std::string path = cli(version) + ".record";
    if (!stdfs::exists(path)) return std::nullopt;
    return parse_record(slurp(path));
  }
};

TEST_F(ShimProcess, ArgumentsEnvironmentFolderAndInputReachTheChild) {
  // These would change if the shim went through a shell, split or dropped arguments, or required
  // UTF-8: quotes, `$HOME`, `*`, `;`, an empty string, a newline and invalid bytes. The last one
  // is 102400 bytes long, below the 128 KiB that Linux allows for a single argument.
  std::vector<std::string> args = {"build", "a b", "\"quoted\"", "'single'", "$HOME", "*", ";", "", "line\nbreak",
                                   "\xff\xfe not UTF-8", "--manifest-path", std::string(100 * 1024, 'x')};
  // The first variable is also set by the toolchain's `env`, so the configured value has to win
  // over the inherited one. The second matches a configured name only when case is ignored, so
  // both must arrive.
  ShimRun r = run(args, {{"LUMENAR_SHIM_TEST_VAR", "inherited"}, {"LUMENAR_SHIM_TEST_CASE", "upper"}}, "piped input");
  EXPECT_EQ(r.status, (ExitStatus{0, 0})) << r.err;
  EXPECT_EQ(r.out, "child says hello\n");
  EXPECT_EQ(r.err, "");
  auto rec = record("1.0.0");
  ASSERT_TRUE(rec);
  // The program must see its own full path as `argv[0]`, not the path of the shim that was
  // started.
  std::vector<std::string> want = {cli("1.0.0")};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(rec->argv, want);
  // `command` sets no folder, so the shim starts in the test's own and must pass that on
  // unchanged.
  EXPECT_EQ(rec->cwd, stdfs::current_path().string());
  EXPECT_EQ(rec->stdin_bytes, "piped input");
  // A pair replaces the variable of exactly its name; another case is another variable.
  EXPECT_EQ(rec->var("LUMENAR_SHIM_TEST_VAR"), "from stable");
  EXPECT_EQ(rec->var("LUMENAR_SHIM_TEST_CASE"), "upper");
  EXPECT_EQ(rec->var("lumenar_shim_test_case"), "lower");
  // The program counts as started by one launcher.
  EXPECT_EQ(rec->var("LUMENAR_SHIM_DEPTH"), "1");
}

TEST_F(ShimProcess, FirstArgumentDecidesWhatIsForwarded) {
  struct Row {
    std::vector<std::string> args;
    std::string version;  // the child that runs; empty: none
    std::vector<std::string> child_args;
  };
  // `+name` selects a toolchain only in first place, whatever its case, and is then dropped:
  // `+beta which` runs 2.0.0 with `which` alone, so the shim's own `which` does not step in.
  // `build +beta` stays whole and goes to the default. `Toolchain` is forwarded because the shim's
  // own subcommands are matched with their case.
  const Row rows[] = {
      {{"+beta", "which"}, "2.0.0", {"which"}},
      {{"+BETA"}, "2.0.0", {}},
      {{"Toolchain", "list"}, "1.0.0", {"Toolchain", "list"}},
      {{"--help"}, "1.0.0", {"--help"}},
      {{}, "1.0.0", {}},
      {{"build", "+beta"}, "1.0.0", {"build", "+beta"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    // Both records go before each run; one left by an earlier row would satisfy the check for the
    // program that ran, or break the one for the program that must not.
    stdfs::remove(cli("1.0.0") + ".record");
    stdfs::remove(cli("2.0.0") + ".record");
    ShimRun r = run(row.args);
    EXPECT_EQ(r.status.code, 0) << r.err;
    auto rec = record(row.version);
    ASSERT_TRUE(rec);
    std::vector<std::string> want = {cli(row.version)};
    want.insert(want.end(), row.child_args.begin(), row.child_args.end());
    EXPECT_EQ(rec->argv, want);
    // The other toolchain's program must not have been started as well.
    EXPECT_FALSE(record(row.version == "1.0.0" ? "2.0.0" : "1.0.0"));
  }
}

TEST_F(ShimProcess, EndsAsTheChildEnds) {
  // 0 and 255 are the ends of the range an exit status can carry; 3 stands for an ordinary
  // failure.
  const std::pair<std::string, ExitStatus> codes[] = {
      {"0", {0, 0}}, {"3", {3, 0}}, {"255", {255, 0}}};
  for (const auto& [code, want] : codes) EXPECT_EQ(run({"build"}, {{"RECORD_CHILD_EXIT", code}}).status, want) << code;
  ShimRun killed = run({"build"}, {{"RECORD_CHILD_SIGNAL", std::to_string(SIGTERM)}});
  // The second member holds the signal, so the shim must itself end by SIGTERM. A plain exit with
  // 143 would give the same code, 128 + 15, but a 0 there.
  EXPECT_EQ(killed.status, (ExitStatus{128 + SIGTERM, SIGTERM}));
  EXPECT_EQ(killed.err, "");
}

// Ending the shim ends the toolchain's program: nothing is left running,
// re-parented to init.
TEST_F(ShimProcess, SignalsToTheShimEndTheToolchainsProgram) {
  // As a program normally starts: a test run in the background would pass
  // SIGINT on ignored.
  struct sigaction dfl {}, old[3] {};
  dfl.sa_handler = SIG_DFL;
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  // An ignored signal stays ignored across exec, so the default action must be in force before the
  // shim is spawned. The former actions are kept in `old` and put back after the loop.
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &dfl, &old[i]);
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    // An old record would end the polling below at once and supply the process id of the previous
    // signal's program.
    stdfs::remove(cli("1.0.0") + ".record");
    // Started without waiting, since the test needs the shim's process id while the program is
    // busy. The program is told to sleep 30 seconds so that it is still there when the signal
    // comes.
    auto shim = platform::process::spawn(command({"build"}, {{"RECORD_CHILD_SLEEP", "30"}}));
    ASSERT_TRUE(shim.ok()) << shim.error().message();
    std::optional<Record> rec;
    // The record shows that the toolchain's program is up; a signal sent earlier would test only
    // the shim's start. At most 1000 pauses of 10 ms are made, about 10 seconds.
    for (int i = 0; i < 1000 && !rec; ++i) {
      rec = record("1.0.0");
      if (!rec) ::usleep(10000);
    }
    ASSERT_TRUE(rec);
    // The signal goes to the shim's process alone, not to a group, so the program can end only
    // through what the shim does.
    ASSERT_EQ(::kill(shim->pid(), sig), 0);
    auto ended = shim->wait();
    // Signal 0 delivers nothing and only asks whether the process exists. It is asked after the
    // wait, because the program must be gone by the time the shim has ended.
    const bool still_running = ::kill(rec->pid, 0) == 0;
    // Cleans up before the checks, so that a failing test does not leave a sleeping process
    // behind.
    if (still_running) ::kill(rec->pid, SIGKILL);
    EXPECT_FALSE(still_running);
    ASSERT_TRUE(ended.ok());
    // For SIGHUP, SIGINT and SIGTERM the codes are 129, 130 and 143.
    EXPECT_EQ(*ended, (ExitStatus{128 + sig, sig}));
  }
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &old[i], nullptr);
}

// A toolchain whose program comes back to a launcher is refused, whether it
// is this very file (by any link) or another launcher that leads back.
TEST_F(ShimProcess, ProgramsLeadingBackToTheShimAreRefused) {
  // A second install whose default toolchain is this install's launcher.
  platform::fs::TempDir other_dir("lumenar-shim-other");
  const std::string other = other_dir.path();
  stdfs::create_directories(other + "/bin");
  stdfs::copy_file(LUMENAR_SHIM_EXE, other + "/bin/lumenar-shim");
  write(other + "/toolchains.json", R"({"default_toolchain": "back", "toolchains": {
      "back": {"type": "local", "path": "/", "command": ")" + shim() + R"("},
      "real": {"type": "local", "path": ")" + root_ + R"(/toolchains/1.0.0"}}})");
  stdfs::create_symlink(shim(), root_ + "/shim-link");
  // A symbolic link can be resolved to the shim's path, but a hard link is a second name with
  // nothing to resolve, so only the file's identity gives it away. Hard links cannot cross file
  // systems, hence a place under the same root.
  stdfs::create_hard_link(shim(), root_ + "/bin/shim-hard-link");
  // `there` has to be the default: the other launcher starts this one with `build` and no `+name`,
  // and only the default then sends it back again, closing the circle.
  write(root_ + "/toolchains.json", R"({"default_toolchain": "there", "toolchains": {
      "stable": {"type": "managed", "channel": "stable", "version": "1.0.0"},
      "self": {"type": "local", "path": ")" + root_ + R"(", "command": "bin/lumenar-shim"},
      "linked": {"type": "local", "path": ")" + root_ + R"(", "command": "shim-link"},
      "hard": {"type": "local", "path": ")" + root_ + R"(", "command": "bin/shim-hard-link"},
      "via": {"type": "alias", "target": "self"},
      "there": {"type": "local", "path": ")" + other + R"(", "command": "bin/lumenar-shim"}}})");
  struct Row {
    std::string toolchain;
    std::string err_start;  // empty: the toolchain's program runs
    std::string err_part;
  };
  const Row rows[] = {
      {"self", "Error: Toolchain 'self' runs lumenar-shim itself (`" + shim() + "`)", ""},
      {"linked", "Error: Toolchain 'linked' runs lumenar-shim itself (`" + root_ + "/shim-link`)", ""},
      {"hard", "Error: Toolchain 'hard' runs lumenar-shim itself", ""},
      {"via", "Error: Toolchain 'via' runs lumenar-shim itself", ""},
      // Back and forth between the two launchers until the marker says stop.
      {"there", "Error: Toolchain '", "reached through 8 launchers in a row (LUMENAR_SHIM_DEPTH)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.toolchain);
    // The time limit turns a launcher that keeps starting itself into a failed check instead of a
    // hung test.
    std::optional<ShimRun> r = run_bounded({"+" + row.toolchain, "build"}, 20);
    ASSERT_TRUE(r) << "still running after 20 s";
    EXPECT_EQ(r->status, (ExitStatus{1, 0}));
    EXPECT_EQ(r->err.rfind(row.err_start, 0), 0u) << r->err;
    // An empty `err_part` is found at position 0 of any text, so this check constrains only the
    // row that sets one.
    EXPECT_NE(r->err.find(row.err_part), std::string::npos) << r->err;
    EXPECT_FALSE(record("1.0.0"));
  }

  // A launcher that forwards to another install's launcher is fine: the
  // marker counts both.
  write(other + "/toolchains.json", R"({"default_toolchain": "real", "toolchains": {
      "real": {"type": "local", "path": ")" + root_ + R"(/toolchains/1.0.0"}}})");
  std::optional<ShimRun> nested = run_bounded({"+there", "build"}, 20);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->status, (ExitStatus{0, 0})) << nested->err;
  auto rec = record("1.0.0");
  ASSERT_TRUE(rec);
  // One launcher hands on 1, as the first test shows; this install's launcher and the other's make
  // 2.
  EXPECT_EQ(rec->var("LUMENAR_SHIM_DEPTH"), "2");
  // The first launcher took `+there` off, so the second saw only `build` and used its own default,
  // `real`.
  EXPECT_EQ(rec->argv, (std::vector<std::string>{cli("1.0.0"), "build"}));
}

TEST_F(ShimProcess, WhichPrintsTheCliPath) {
  ShimRun def = run({"which"});
  EXPECT_EQ(def.status.code, 0) << def.err;
  EXPECT_EQ(def.out, cli("1.0.0") + "\n");
  ShimRun beta = run({"which", "beta"});
  EXPECT_EQ(beta.status.code, 0) << beta.err;
  EXPECT_EQ(beta.out, cli("2.0.0") + "\n");
  EXPECT_FALSE(record("1.0.0"));  // nothing ran

  // A surplus argument is a usage error and gives 2, unlike the 1 for failures to find, read or
  // start something.
  ShimRun two = run({"which", "a", "b"});
  EXPECT_EQ(two.status.code, 2);
  EXPECT_EQ(two.out, "");
  EXPECT_NE(two.err.find("b"), std::string::npos);
}

TEST_F(ShimProcess, FailuresAreReportedWithStatusOne) {
  // A lone `+` asks for a toolchain with an empty name; it does not fall back to the default.
  ShimRun plus = run({"+"});
  EXPECT_EQ(plus.status.code, 1);
  EXPECT_EQ(plus.err, "Error: Missing toolchain ''\n");

  // A CLI that exists but cannot be started: the program and the system's message.
  stdfs::permissions(cli("2.0.0"), stdfs::perms::owner_read | stdfs::perms::owner_write);
  // With no execute bit on the file, the system refuses to start it with EACCES, which is error
  // 13.
  ShimRun denied = run({"+beta", "build"});
  EXPECT_EQ(denied.status.code, 1);
  EXPECT_EQ(denied.err, "Error: Failed to run `" + cli("2.0.0") +
                            "` of toolchain 'beta'\n\nCaused by:\n    Permission denied (os error 13)\n");

  stdfs::remove(root_ + "/toolchains.json");
  const std::string want = "Error: Failed to read config file: " + root_ +
                           "/toolchains.json\n\nCaused by:\n    No such file or directory (os error 2)\n";
  // The shim's own command and a forwarded one must report the missing file in the same words.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"which"}, std::vector<std::string>{"build"}}) {
    ShimRun r = run(args);
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, want);
  }
  // A failed read must not leave a new file behind.
  EXPECT_FALSE(stdfs::exists(root_ + "/toolchains.json"));
  EXPECT_FALSE(record("1.0.0"));
}

// Pairs the environment cannot carry never reach the program.
TEST_F(ShimProcess, EnvironmentPairsThatCannotBeCarriedAreRefused) {
  struct Row {
    std::string env;  // JSON members of the entry's "env"
    std::string err;
  };
  const Row rows[] = {
      {R"("": "x")", "Error: Invalid environment variable \"\" of toolchain 'stable': the name is empty\n"},
      {R"("A=B": "x")", "Error: Invalid environment variable \"A=B\" of toolchain 'stable': the name contains \"=\"\n"},
      {R"("A\u0000B": "x")",
       "Error: Invalid environment variable \"A\\x00B\" of toolchain 'stable': the name contains NUL\n"},
      {R"("GOOD": "1", "A": "cut\u0000short")",
       "Error: Invalid environment variable \"A\" of toolchain 'stable': the value contains NUL\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.env);
    write(root_ + "/toolchains.json", R"({"default_toolchain": "stable", "toolchains": {
        "stable": {"type": "managed", "channel": "stable", "version": "1.0.0", "env": {)" + row.env + "}}}}");
    // `delphi resolve` is the shim's own subcommand, yet it must stop at the bad pair with the
    // same message and print nothing to stdout.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build"}, std::vector<std::string>{"delphi", "resolve", "--version", "29"}}) {
      ShimRun r = run(args);
      EXPECT_EQ(r.status.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, row.err);
    }
    EXPECT_FALSE(record("1.0.0"));
  }
}

// A command or a folder holding NUL would name another file to the
// system, the part before the NUL: refused, naming the entry that holds it.
TEST_F(ShimProcess, PathsWithNulAreRefused) {
  const std::string local = root_ + "/toolchains/1.0.0";
  struct Row {
    std::string toolchains;  // JSON members of "toolchains"; "stable" is the default
    std::string err;
  };
  // Cut at the NUL, the first two commands would name the existing `bin/lumenar` and the path
  // would name the real 1.0.0 folder, so a missing check would let the program run and leave a
  // record. In the second row the error names `t`, which holds the command, not the alias that was
  // asked for.
  const Row rows[] = {
      {R"("stable": {"type": "managed", "channel": "stable", "version": "1.0.0", "command": "bin/lumenar\u0000x"})",
       "Error: Invalid command \"bin/lumenar\\x00x\" of toolchain 'stable': the command contains NUL\n"},
      {R"("stable": {"type": "alias", "target": "t"},
          "t": {"type": "managed", "channel": "stable", "version": "1.0.0", "command": "bin/lumenar\u0000"})",
       "Error: Invalid command \"bin/lumenar\\x00\" of toolchain 't': the command contains NUL\n"},
      {R"("stable": {"type": "local", "path": ")" + local + R"(\u0000/elsewhere"})",
       "Error: Invalid path \"" + local + "\\x00/elsewhere\" of toolchain 'stable': the path contains NUL\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.toolchains);
    write(root_ + "/toolchains.json", R"({"default_toolchain": "stable", "toolchains": {)" + row.toolchains + "}}");
    // `which` starts nothing but must refuse as well, rather than print a path that names another
    // file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build"}, std::vector<std::string>{"+stable", "build"},
          std::vector<std::string>{"which"}, std::vector<std::string>{"delphi", "resolve", "--version", "29"}}) {
      ShimRun r = run(args);
      EXPECT_EQ(r.status.code, 1) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, row.err) << args[0];
    }
    EXPECT_FALSE(record("1.0.0"));
  }
}

TEST_F(ShimProcess, OwnSubcommandsHideTheShortName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"toolchain", "--help"}, {"tc", "--help"}, {"delphi", "--help"}, {"which", "--help"},
        {"tc"}, {"toolchain"}, {"delphi"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ShimRun r = run(args);
    // A subcommand followed by `--help` succeeds; the bare name lacks something it needs and is a
    // usage error.
    EXPECT_EQ(r.status.code, args.size() == 1 ? 2 : 0);
    std::string text = r.out + r.err;
    EXPECT_NE(text.find("Usage: lumenar-shim"), std::string::npos) << text;
    // This is a plain substring search, so a word such as "switch" in these texts would fail it
    // too.
    EXPECT_EQ(text.find("tc"), std::string::npos) << text;
  }
}

// `--help` or `-h` alone: the launcher's own commands first, then the help of
// the default toolchain's program; without a toolchains.json the launcher's
// help alone, and a status of 0. With more arguments it is lumenar's option.
TEST_F(ShimProcess, HelpAloneShowsTheLaunchersCommandsThenForwards) {
  struct Row {
    std::vector<std::string> args;
    bool config;
    bool launcher_help;
    bool forwarded;
  };
  // The launcher's help appears only when the option is the sole argument. `--help build` and
  // `build -h` go to the program untouched, with no launcher text before its output.
  const Row rows[] = {
      {{"--help"}, true, true, true},    {{"-h"}, true, true, true},         {{"--help"}, false, true, false},
      {{"-h"}, false, true, false},      {{"--help", "build"}, true, false, true}, {{"build", "-h"}, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args) + (row.config ? " with toolchains.json" : " without"));
    if (row.config) write(root_ + "/toolchains.json", kConfig);
    else stdfs::remove(root_ + "/toolchains.json");
    stdfs::remove(cli("1.0.0") + ".record");
    ShimRun r = run(row.args);
    EXPECT_EQ(r.status.code, 0) << r.err;
    // Position 0 is required: help that comes later in the output counts as absent, as does no
    // match at all.
    const size_t usage = r.out.find("Usage: lumenar-shim [OPTIONS] SUBCOMMAND\n");
    EXPECT_EQ(usage == 0, row.launcher_help) << r.out;
    if (row.launcher_help) {
      for (const char* command : {"\n  toolchain ", "\n  which ", "\n  delphi "})
        EXPECT_NE(r.out.find(command), std::string::npos) << command << r.out;
      // `tc` is hidden: no row and no alias in the launcher's own help (what
      // follows names the toolchain's folder, which may hold any letters).
      const std::string own = r.out.substr(0, r.out.find("\n`lumenar` of the toolchain"));
      // Word boundaries let words that merely contain these letters pass. Without a
      // toolchains.json the heading is not found, `substr` takes everything, and the whole output
      // is searched.
      EXPECT_FALSE(std::regex_search(own, std::regex(R"(\btc\b)"))) << own;
    }
    auto rec = record("1.0.0");
    EXPECT_EQ(rec.has_value(), row.forwarded);
    if (rec) {
      std::vector<std::string> want = {cli("1.0.0")};
      want.insert(want.end(), row.args.begin(), row.args.end());
      EXPECT_EQ(rec->argv, want);
      // The program's 17 bytes must come last, so the launcher's help has to be written out before
      // the program prints. The size test comes first because the subtraction would wrap around on
      // shorter output.
      EXPECT_TRUE(r.out.size() >= 17 && r.out.compare(r.out.size() - 17, 17, "child says hello\n") == 0) << r.out;
    }
    if (!row.config) {
      // The missing file is mentioned on stderr although the status stays 0.
      EXPECT_NE(r.err.find("needs a toolchain: Failed to read config file: " + root_ + "/toolchains.json"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace lumenar::shim
