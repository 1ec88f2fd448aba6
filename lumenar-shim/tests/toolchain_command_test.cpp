// The toolchain subcommands through the built program, step by step over one
// install root, with the whole toolchains.json after every step.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "lumenar-shim/shim_cli.h"
#include "lumenar-shim/tests/shim_runner.h"
#include "lumenar-shim/toolchain_command.h"
#include "lumenar-shim/toolchain_config.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;

// One run of the shim and the state it must leave. Output is compared whole, so a changed message
// or space fails the step.
struct Step {
  std::vector<std::string> args;
  int code;
  std::string out;
  std::string err;
  std::string json;  // "" : the file does not exist; "-": not looked at
};

// Runs lists of steps against one install root. Nothing is reset between steps: each starts from
// the toolchains.json that the one before it left, so their order matters.
class ToolchainCommands : public ShimInstall {
 protected:
  std::string config() const { return root_ + "/toolchains.json"; }
  // The checks do not stop the list, so after one failing step the later ones may fail merely
  // because the file differs from what they build on.
  void run_steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::PrintToString(s.args));
      ShimRun r = run(s.args);
      EXPECT_EQ(r.status.code, s.code);
      EXPECT_EQ(r.out, s.out);
      std::string err = r.err;
      size_t at = err.find(root_);  // paths in messages are the temporary root's
      // Searching from the start again ends because the replacement does not contain the root's
      // path. It also relies on `root_` not being empty, which `SetUp` asserts: an empty text
      // would be found at 0 for ever. Only stderr is treated this way; paths in `out` must be
      // given in full.
      while (at != std::string::npos) {
        err.replace(at, root_.size(), "<root>");
        at = err.find(root_);
      }
      EXPECT_EQ(err, s.err);
      // The marker must be tested before the comparison, or `-` would be taken for the expected
      // contents.
      if (s.json == "-") continue;
      if (s.json.empty()) EXPECT_FALSE(stdfs::exists(config()));
      else EXPECT_EQ(slurp(config()), s.json);
    }
  }
};

// The exact bytes the launcher writes for a first managed entry: two spaces of indent and no
// newline at the end. Other tests also use it as a starting file.
const std::string kDevManaged = R"({
  "default_toolchain": "Dev",
  "toolchains": {
    "Dev": {
      "type": "managed",
      "channel": "stable",
      "version": "1.2.3"
    }
  }
})";

TEST_F(ToolchainCommands, EditingSequence) {
  // An entry with keys the launcher does not know, an env and a description.
  const std::string start = R"({
  "default_toolchain": "Dev",
  "toolchains": {
    "Dev": {
      "type": "managed",
      "channel": "stable",
      "version": "1.2.3",
      "command": "bin\\x.exe",
      "env": {
        "A": "1"
      },
      "description": "d",
      "mirror": "m"
    }
  },
  "extra": true
})";
  // The order of keys is part of the check: the kind's own fields come first, then the unknown
  // `mirror`, then `command`, `env` and `description`. `mirror` therefore moves up from its last
  // place in `start`, and the unknown top-level `extra` survives.
  const std::string updated_managed = R"({
  "default_toolchain": "Dev",
  "toolchains": {
    "Dev": {
      "type": "managed",
      "channel": "beta",
      "version": "2.0.0",
      "arch": "arm64",
      "pinned": true,
      "mirror": "m",
      "command": "bin\\x.exe",
      "env": {
        "A": "1"
      },
      "description": "d"
    }
  },
  "extra": true
})";
  // `channel`, `version`, `arch`, `pinned` and `mirror` belonged to the managed kind and are gone,
  // while `env` and `description` outlive the change of kind. `command` is the newly given one.
  const std::string to_local = R"({
  "default_toolchain": "Dev",
  "toolchains": {
    "Dev": {
      "type": "local",
      "path": "D:\\tc",
      "command": "c.exe",
      "env": {
        "A": "1"
      },
      "description": "d"
    }
  },
  "extra": true
})";
  // A new entry goes after the existing ones, and the default stays as it was, since it names an
  // entry that exists.
  const std::string with_alias = R"({
  "default_toolchain": "Dev",
  "toolchains": {
    "Dev": {
      "type": "local",
      "path": "D:\\tc",
      "command": "c.exe",
      "env": {
        "A": "1"
      },
      "description": "d"
    },
    "a": {
      "type": "alias",
      "target": "Dev"
    }
  },
  "extra": true
})";
  // Only the default differs from `with_alias`. It is stored as typed, `A`, although the entry's
  // key is `a`.
  const std::string alias_default = R"({
  "default_toolchain": "A",
  "toolchains": {
    "Dev": {
      "type": "local",
      "path": "D:\\tc",
      "command": "c.exe",
      "env": {
        "A": "1"
      },
      "description": "d"
    },
    "a": {
      "type": "alias",
      "target": "Dev"
    }
  },
  "extra": true
})";
  // Removing `Dev` leaves the alias that points to it in place, with its target now naming
  // nothing.
  const std::string removed = R"({
  "default_toolchain": "A",
  "toolchains": {
    "a": {
      "type": "alias",
      "target": "Dev"
    }
  },
  "extra": true
})";
  // The root appears as `<root>` because `run_steps` replaces it before comparing.
  const std::string missing = "Error: Failed to read config file: <root>/toolchains.json\n\nCaused by:\n"
                              "    No such file or directory (os error 2)\n";
  // Without a toolchains.json, listing, showing the default, removing and gc fail and create
  // nothing. Only `add` starts a new file, and its first entry becomes the default without
  // `--default`.
  run_steps({
      {{"toolchain", "list"}, 1, "", missing, ""},
      {{"toolchain", "default"}, 1, "", missing, ""},
      {{"toolchain", "remove", "x"}, 1, "", missing, ""},
      {{"toolchain", "gc"}, 1, "", missing, ""},
      {{"toolchain", "add", "managed", "Dev", "--channel", "stable", "--version", "1.2.3"},
       0, "Added new toolchain 'Dev'\nSet 'Dev' as default toolchain\n", "", kDevManaged},
  });
  // Replaces the file the last step made, so that the next list begins with keys the launcher does
  // not know.
  write(config(), start);
  // Names are looked up without regard to case, and messages repeat them as typed. Names in the
  // listing are padded to 12 columns: `Dev` gets 9 spaces and `a` gets 11. Removing the default is
  // an error, but removing an unknown name only prints a note and gives 0. `rm DEV` succeeds later
  // because the default is then the alias, and an alias's target is not protected.
  run_steps({
      // Same kind: unknown keys stay; no --command keeps the old one.
      {{"tc", "add", "managed", "dev", "--channel", "beta", "--version", "2.0.0", "--arch", "arm64", "--pinned"},
       0, "Updated existing toolchain 'dev'\n", "", updated_managed},
      // Another kind: the kind and its unknown keys go, the key keeps its spelling.
      {{"toolchain", "add", "local", "DEV", "--path", "D:\\tc", "--command", "c.exe"},
       0, "Updated existing toolchain 'DEV'\n", "", to_local},
      {{"toolchain", "add", "alias", "a", "--target", "Dev"}, 0, "Added new toolchain 'a'\n", "", with_alias},
      {{"toolchain", "list"}, 0, "Dev         D:\\tc [command: c.exe] (active)\na           ->Dev\n", "", with_alias},
      {{"toolchain", "remove", "dEV"}, 1, "",
       "Error: Cannot remove the default toolchain 'dEV'. Set another default first.\n", with_alias},
      {{"toolchain", "rm", "nothere"}, 0, "", "Toolchain 'nothere' not found\n", with_alias},
      {{"toolchain", "default", "nothere"}, 1, "", "Error: Missing configuration for the toolchain 'nothere'\n",
       with_alias},
      {{"toolchain", "default", "A"}, 0, "", "", alias_default},
      {{"toolchain", "list"}, 0, "Dev         D:\\tc [command: c.exe]\na           ->Dev (active)\n", "", alias_default},
      {{"toolchain", "rm", "DEV"}, 0, "Removed toolchain 'DEV'\n", "", removed},
      // The default names an alias whose target is gone.
      {{"toolchain", "default"}, 1, "", "Error: Missing toolchain 'Dev'\n", removed},
  });
}

TEST_F(ToolchainCommands, DefaultIsTakenWhenItNamesNoEntry) {
  // The default names no entry although the list is not empty, so what counts for taking over the
  // default is whether the name can be found, not whether this is the first entry.
  write(config(), R"({"default_toolchain": "gone", "toolchains": {"x": {"type": "local", "path": "/x"}}})");
  // The first `add` becomes the default without being asked to; the second does not, since the
  // default is valid by then. In the listing the 17-character name exceeds the 12-column field, so
  // it is neither cut nor followed by a space before `->`.
  run_steps({
      {{"toolchain", "add", "alias", "averyverylongname", "--target", "x", "--command", "c"},
       0, "Added new toolchain 'averyverylongname'\nSet 'averyverylongname' as default toolchain\n", "",
       R"({
  "default_toolchain": "averyverylongname",
  "toolchains": {
    "x": {
      "type": "local",
      "path": "/x"
    },
    "averyverylongname": {
      "type": "alias",
      "target": "x",
      "command": "c"
    }
  }
})"},
      {{"toolchain", "add", "local", "y", "--path", "/y"}, 0, "Added new toolchain 'y'\n", "",
       R"({
  "default_toolchain": "averyverylongname",
  "toolchains": {
    "x": {
      "type": "local",
      "path": "/x"
    },
    "averyverylongname": {
      "type": "alias",
      "target": "x",
      "command": "c"
    },
    "y": {
      "type": "local",
      "path": "/y"
    }
  }
})"},
      {{"toolchain", "list"}, 0, "x           /x\naveryverylongname->x [command: c] (active)\ny           /y\n", "",
       "-"},
  });
}

TEST_F(ToolchainCommands, AddLeavesAnUnreadableFileAlone) {
  // The text stops inside the `toolchains` object and cannot be parsed. A missing file may be
  // created by `add`, but one that is there and unreadable as JSON must not be replaced.
  const std::string broken = R"({"default_toolchain": "a", "toolchains": {)";
  write(config(), broken);
  ShimRun r = run({"toolchain", "add", "local", "n", "--path", "/p"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(r.out, "");
  // Only the beginning is compared, which leaves the parser's own description of the error free.
  EXPECT_EQ(r.err.rfind("Error: Failed to parse config JSON: " + config(), 0), 0u) << r.err;
  // The contents must still be the very bytes written above.
  EXPECT_EQ(slurp(config()), broken);
}

TEST_F(ToolchainCommands, DefaultShowsTheNamedEntry) {
  stdfs::create_directories(root_ + "/toolchains/1.2.3/bin");
  write(root_ + "/toolchains/1.2.3/bin/lumenar", "");
  write(root_ + "/toolchains/1.2.3/tool", "");
  // The default is spelled unlike its key on purpose: the output below must show `STABLE`, as the
  // default has it, not `stable`.
  write(config(), R"({"default_toolchain": "STABLE", "toolchains": {
      "stable": {"type": "managed", "channel": "s", "version": "1.2.3", "command": "tool"},
      "a": {"type": "alias", "target": "stable"},
      "l": {"type": "local", "path": ")" + root_ + R"(/toolchains/1.2.3"}}})");
  EXPECT_EQ(run({"toolchain", "default"}).out, "STABLE (managed)\n  version: 1.2.3\n  command: tool\n");
  // Asserted, because the next line shows whichever default this step has stored.
  ASSERT_EQ(run({"toolchain", "default", "a"}).status.code, 0);
  // An alias is shown as itself, with its target's name; the target's version and command are not
  // printed.
  EXPECT_EQ(run({"toolchain", "default"}).out, "a (alias)\n  target:  stable\n");
  ASSERT_EQ(run({"toolchain", "default", "l"}).status.code, 0);
  // The labels are padded to one width, so `path:` is followed by four spaces where `version:` has
  // one.
  EXPECT_EQ(run({"toolchain", "default"}).out, "l (local)\n  path:    " + root_ + "/toolchains/1.2.3\n");
}

TEST_F(ToolchainCommands, GcMovesUnusedVersionFoldersAndDeletesThem) {
  // Only managed entries keep a version folder: `a` protects 1.2.3. The local entry's path reads
  // `1.3.0`, yet it does not protect the folder of that name. `b` uses 2.0.0, which is not the
  // same as 2.0.0-beta.
  write(config(), R"({"default_toolchain": "a", "toolchains": {
      "a": {"type": "managed", "channel": "s", "version": "1.2.3"},
      "b": {"type": "managed", "channel": "s", "version": "2.0.0", "pinned": true},
      "c": {"type": "local", "path": "1.3.0"}}})");
  const std::string tc = root_ + "/toolchains";
  // `1.3.0` and `2.0.0-beta` are versions that no entry uses and must go. `notes` is no version,
  // and neither is `01.2.3` with its leading zero, so both stay. `pending_delete/old` is a
  // leftover that this run must clear as well.
  for (const char* d : {"1.2.3", "1.3.0", "2.0.0-beta", "notes", "pending_delete/old", "01.2.3"})
    stdfs::create_directories(tc + "/" + d);
  write(tc + "/1.3.0/f", "x");
  // The name is an unused version, but gc deals with folders, so a plain file must stay.
  write(tc + "/9.9.9", "a file, not a folder");
  // A link to a folder outside: the link goes, never what it points to.
  stdfs::create_directories(root_ + "/outside/keep");
  stdfs::create_directory_symlink(root_ + "/outside", tc + "/3.0.0");
  const std::string before = slurp(config());

  ShimRun r = run({"toolchain", "gc"});
  EXPECT_EQ(r.status.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> left;
  for (const auto& e : stdfs::directory_iterator(tc)) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  // `pending_delete` is missing from this list too: gc must remove the folder itself, not just
  // what was in it.
  EXPECT_EQ(left, (std::vector<std::string>{"01.2.3", "1.2.3", "9.9.9", "notes"}));
  EXPECT_TRUE(stdfs::exists(root_ + "/outside/keep"));
  // gc reads the configuration but must not rewrite it, not even to lay it out anew.
  EXPECT_EQ(slurp(config()), before);

  // With the whole `toolchains` folder gone, gc reports the system's error rather than treating it
  // as nothing to do.
  stdfs::remove_all(tc);
  r = run({"toolchain", "gc"});
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(r.err, "Error: No such file or directory (os error 2)\n");
}

// Launchers changing the file at the same time each keep their change.
TEST_F(ToolchainCommands, ParallelAddsKeepEveryEntry) {
  write(config(), kDevManaged);
  constexpr int kRuns = 20;
  // All the launchers are started before the first one is waited for, so that their changes to the
  // file can overlap.
  std::vector<platform::process::Child> running;
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    // The number is also passed as the suffix of the files below `io/`; with shared names the runs
    // would write over each other's output.
    auto child = platform::process::spawn(command({"toolchain", "add", "local", "t" + n, "--path", "/p" + n}, {}, "", n));
    ASSERT_TRUE(child.ok()) << child.error().message();
    running.push_back(*child);
  }
  for (int i = 0; i < kRuns; ++i) {
    // Waiting in the order of starting is fine even if later ones finish first. The same suffix
    // picks the output files that belong to this child.
    ShimRun r = outcome(running[static_cast<size_t>(i)].wait(), std::to_string(i));
    EXPECT_EQ(r.status, (platform::process::ExitStatus{0, 0})) << r.err;
  }
  auto loaded = ToolchainConfig::load(config());
  ASSERT_TRUE(loaded.ok()) << loaded.error().report();
  // The 20 added entries and `Dev`, 21 in all; a lost update would make it fewer.
  EXPECT_EQ(loaded->toolchains.size(), size_t{kRuns + 1});
  for (int i = 0; i < kRuns; ++i) {
    // Entries are found by name because their order depends on which launcher got to the file
    // first.
    const Toolchain* entry = loaded->toolchains.find(std::string_view("t" + std::to_string(i)));
    ASSERT_NE(entry, nullptr) << i;
    // The path shows that each name kept its own data; `std::get` throws if the entry is of
    // another kind.
    EXPECT_EQ(std::get<LocalToolchain>(entry->kind).path, "/p" + std::to_string(i));
  }
  // No file whose name starts with `.tmp` may remain beside the configuration once all the
  // launchers are done.
  for (const auto& e : stdfs::directory_iterator(root_))
    EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u) << e.path();
}

// A linked file is changed where it lies and keeps its mode.
TEST_F(ToolchainCommands, ChangesGoThroughALinkAndKeepTheMode) {
  const std::string shared = root_ + "/shared/toolchains.json";
  write(shared, kDevManaged);
  // A mode without group or other access makes a change visible: a file created afresh under a
  // common umask such as 022 would usually have 0644.
  ASSERT_EQ(::chmod(shared.c_str(), 0600), 0);
  // The target is relative, so it is resolved from the link's own folder, `root_`, and not from
  // the folder the shim runs in.
  stdfs::create_symlink("shared/toolchains.json", config());
  // The order is needed: `Dev` is the default at first and can be removed only after `n` exists
  // and has taken its place.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"toolchain", "add", "local", "n", "--path", "/p"},
                                               std::vector<std::string>{"toolchain", "default", "n"},
                                               std::vector<std::string>{"toolchain", "remove", "Dev"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ShimRun r = run(args);
    EXPECT_EQ(r.status.code, 0) << r.err;
    // Renaming a new file onto the configured path would put a regular file where the link was;
    // the change has to land on the link's target.
    EXPECT_TRUE(stdfs::is_symlink(config()));
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    // The mask drops the file type from `st_mode` and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(slurp(shared), R"({
  "default_toolchain": "n",
  "toolchains": {
    "n": {
      "type": "local",
      "path": "/p"
    }
  }
})");
}

TEST(SemVer, Syntax) {
  // Leading zeros are allowed in build metadata, as in `+build.01`, and in a pre-release part that
  // is not purely digits, as in `0a`.
  for (const char* ok : {"1.2.3", "0.0.0", "1.2.3-rc.1+5", "2.0.0-beta", "1.0.0+build.01", "1.0.0-0a.x-y"})
    EXPECT_TRUE(is_semver(ok)) << ok;
  // `1.2.3-01` fails because a purely numeric pre-release part must not start with 0. A `-` or `+`
  // with nothing after it fails, as does an empty part between two dots.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3", "v1.2.3", "1.2.3-a..b",
                          "pending_delete", "1.2.x"})
    EXPECT_FALSE(is_semver(bad)) << bad;
}

// Feeds hand-made parser results to the conversion, including combinations with values or flags
// left out, to see which command or which error comes back.
TEST(ToolchainParse, FromParseResults) {
  using R = ToolchainParseResults;
  struct Row {
    R in;
    // The comparison holds only if both sides are of the same alternative, so an error never
    // passes for a command.
    std::variant<ToolchainCommand, ParserError> want;
  };
  auto missing = [](const char* id) {
    return ParserError{ParserErrorKind::MissingRequiredArgument,
                       std::string("The following required argument was not provided: ") + id};
  };
  // Flags must be present even when they are off: a result without `pinned` or `default` is a
  // missing argument, not a false one. The version is not checked here, so `v` passes. `add` with
  // no kind gives the same error as no subcommand at all, and an unknown word is named in the
  // message. `default` without a name is valid and carries none.
  const Row rows[] = {
      {R{{"add", "managed"}, {{"name", "n"}, {"channel", "stable"}, {"version", "1.2.3"}}, {{"pinned", false}, {"default", false}}},
       ToolchainCommand{AddCommand{AddManaged{"n", "stable", "1.2.3", std::nullopt, false, std::nullopt, false}}}},
      {R{{"add", "managed"},
         {{"name", "n"}, {"channel", "c"}, {"version", "v"}, {"arch", "arm64"}, {"command", "x"}},
         {{"pinned", true}, {"default", true}}},
       ToolchainCommand{AddCommand{AddManaged{"n", "c", "v", ManagedArch::Arm64, true, "x", true}}}},
      {R{{"add", "managed"}, {{"name", "n"}, {"channel", "c"}}, {{"pinned", false}, {"default", false}}},
       missing("version")},
      {R{{"add", "managed"}, {{"name", "n"}, {"channel", "c"}, {"version", "v"}}, {{"default", false}}}, missing("pinned")},
      {R{{"add", "local"}, {{"name", "n"}}, {{"default", false}}}, missing("path")},
      {R{{"add", "alias"}, {{"name", "n"}, {"target", "t"}}, {}}, missing("default")},
      {R{{"add", "alias"}, {{"name", "n"}, {"target", "t"}}, {{"default", true}}},
       ToolchainCommand{AddCommand{AddAlias{"n", "t", std::nullopt, true}}}},
      {R{{"add"}, {}, {}}, ParserError{ParserErrorKind::MissingSubcommand, "A subcommand is required but one was not provided."}},
      {R{{}, {}, {}}, ParserError{ParserErrorKind::MissingSubcommand, "A subcommand is required but one was not provided."}},
      {R{{"add", "remote"}, {}, {}}, ParserError{ParserErrorKind::InvalidSubcommand, "The subcommand 'remote' wasn't recognized"}},
      {R{{"purge"}, {}, {}}, ParserError{ParserErrorKind::InvalidSubcommand, "The subcommand 'purge' wasn't recognized"}},
      {R{{"remove"}, {}, {}}, missing("name")},
      {R{{"default"}, {}, {}}, ToolchainCommand{DefaultToolchain{}}},
      {R{{"default"}, {{"name", "dev"}}, {}}, ToolchainCommand{DefaultToolchain{"dev"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in.subcommands));
    EXPECT_TRUE(ToolchainCommand::from_parse_results(row.in) == row.want);
  }
}

// What the parser turns command lines into.
TEST(ToolchainParse, CommandLines) {
  // The parser expects a full argument list with the program's path in front, so the rows can
  // leave it out.
  auto parse = [](std::vector<std::string> args) {
    args.insert(args.begin(), "/x/bin/lumenar-shim");
    return parse_command_line(args);
  };
  auto cmd = [](auto action) { return ParseOutcome(ShimCommand(ToolchainCommand{action})); };
  // If either side is a parser exit the result is false, so an expected command cannot be matched
  // by an error.
  auto same = [](const ParseOutcome& a, const ParseOutcome& b) {
    const auto* x = std::get_if<ShimCommand>(&a);
    const auto* y = std::get_if<ShimCommand>(&b);
    return x && y && *x == *y;
  };
  EXPECT_TRUE(same(parse({"tc", "list"}), cmd(ListToolchains{})));
  EXPECT_TRUE(same(parse({"toolchain", "rm", "x64dev"}), cmd(RemoveToolchain{"x64dev"})));
  EXPECT_TRUE(same(parse({"toolchain", "default"}), cmd(DefaultToolchain{})));
  EXPECT_TRUE(same(parse({"toolchain", "gc"}), cmd(GcToolchains{})));
  // Flags that are not typed arrive as false rather than absent, which is what the conversion
  // tested above requires.
  EXPECT_TRUE(same(parse({"toolchain", "add", "managed", "n", "--channel", "stable", "--version", "1.2.3"}),
                   cmd(AddCommand{AddManaged{"n", "stable", "1.2.3", std::nullopt, false, std::nullopt, false}})));
  EXPECT_TRUE(same(parse({"toolchain", "add", "managed", "n", "--channel", "s", "--version", "v", "--arch", "x64"}),
                   cmd(AddCommand{AddManaged{"n", "s", "v", ManagedArch::X64, false, std::nullopt, false}})));
  // The command line names no architecture, so `x86` in the expected value is what the parser
  // fills in by itself.
  EXPECT_TRUE(same(parse({"delphi", "resolve", "--version", "29.0", "-r", "Test"}),
                   ParseOutcome(ShimCommand(DelphiCommand{DelphiResolve{"29.0", "x86", "Test"}}))));
  EXPECT_TRUE(same(parse({"delphi", "list"}), ParseOutcome(ShimCommand(DelphiCommand{DelphiList{}}))));
  struct Bad {
    std::vector<std::string> args;
    std::string err_has;
  };
  // `X64` is refused because the choices are matched with their case, and the message is expected
  // to list `arm64` among them. An option or flag given twice is an error instead of the last one
  // winning. Flags take no value, so even `--pinned=false` is refused.
  const Bad bad[] = {
      {{"toolchain", "add", "local", "n"}, "--path"},
      {{"toolchain", "add", "managed", "n", "--channel", "s", "--version", "v", "--arch", "X64"}, "arm64"},
      {{"toolchain", "add", "managed", "n", "--channel", "s", "--version", "v", "--channel", "t"}, "channel"},
      {{"toolchain", "list", "extra"}, "extra"},
      {{"tc", "add", "alias", "n", "--target", "t", "--default=true"}, "'true' for '--default'"},
      {{"toolchain", "add", "managed", "n", "--channel", "s", "--version", "v", "--pinned=false"}, "--pinned"},
      {{"toolchain", "add", "managed", "n", "--channel", "s", "--version", "v", "--pinned", "--pinned"}, "--pinned"},
      {{"delphi", "resolve"}, "--version"},
      {{"delphi", "enable", "now"}, "now"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b.args));
    auto out = parse(b.args);
    const auto* exit = std::get_if<ParserExit>(&out);
    // Must stop the test here when the parser accepted the line, since the checks below read
    // through this pointer.
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->status, 2);
    EXPECT_NE(exit->err.find(b.err_has), std::string::npos) << exit->err;
  }
}

}  // namespace
}  // namespace lumenar::shim
