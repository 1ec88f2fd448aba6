/*
 * Checks how a toolchain name becomes a program path: the lookup, the walk along aliases, the
 * merging of environments and commands, and the final file check. The helpers at the top build
 * configurations in memory, so no toolchains.json is read, and temporary folders hold empty files
 * where a program is expected. The smaller tests after the table cover relative paths, alias
 * cycles, the list of managed versions and absolute_path.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lumenar-shim/resolve.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;

void touch(const std::string& path) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path) << "";
}

// Only the version varies, since it picks the folder under toolchains/ in the install root.
Toolchain managed(std::string version) { return Toolchain{ManagedToolchain{"stable", std::move(version), {}, false}}; }
Toolchain local(std::string path) { return Toolchain{LocalToolchain{std::move(path)}}; }
Toolchain alias(std::string target) { return Toolchain{AliasToolchain{std::move(target)}}; }

// Takes and returns by value, so calls can be nested around managed, local or alias.
Toolchain with_command(Toolchain t, std::string command) {
  t.command = std::move(command);
  return t;
}
Toolchain with_env(Toolchain t, std::vector<std::pair<std::string, std::string>> env) {
  for (auto& [k, v] : env) t.env.insert_or_assign(k, v);
  return t;
}

// Entries keep the order given here, which the test of managed versions relies on.
ToolchainConfig config_of(std::vector<std::pair<std::string, Toolchain>> entries) {
  ToolchainConfig c;
  for (auto& [name, t] : entries) c.toolchains.insert_or_assign(wisp::WispText(name), std::move(t));
  return c;
}

// One install root with two toolchain folders:
//   toolchains/1.2.0/bin/lumenar, <root>/local/tools/lumenar,
//   toolchains/9.9.9/bin/lumenar/ (a folder in the CLI's place)
TEST(Resolve, Table) {
  platform::fs::TempDir root("lumenar-rs");
  touch(root.path() + "/toolchains/1.2.0/bin/lumenar");
  touch(root.path() + "/local/tools/lumenar");
  stdfs::create_directories(root.path() + "/toolchains/9.9.9/bin/lumenar");
  const std::string stable_cli = root.path() + "/toolchains/1.2.0/bin/lumenar";
  const std::string local_cli = root.path() + "/local/tools/lumenar";

  // Some aliases differ in case from the entries they point at ("STABLE", "loc", "Self"), since
  // lookup ignores case. "self" is therefore an alias of itself.
  ToolchainConfig config = config_of({
      {"stable", with_env(managed("1.2.0"), {{"FOO", "2"}, {"BAR", "3"}})},
      {"dev", with_env(alias("STABLE"), {{"FOO", "1"}})},
      {"devtool", with_command(alias("loc"), "tools/lumenar")},
      {"Loc", with_command(local(root.path() + "/local"), "tools/lumenar")},
      {"abs", with_command(local("/nowhere"), stable_cli)},
      {"chain", alias("dev")},
      {"a", alias("b")},
      {"b", alias("a")},
      {"self", alias("Self")},
      {"dangling", alias("gone")},
      {"odd", Toolchain{UnknownToolchain{}}},
      {"to-odd", alias("odd")},
      {"folder", managed("9.9.9")},
      {"nocli", managed("0.0.1")},
      {"empty", Toolchain{LocalToolchain{""}, std::string("")}},
  });

  struct Row {
    std::string name;
    std::string cli;    // when it resolves
    std::string error;  // otherwise
    std::vector<std::pair<std::string, std::string>> env = {};
  };
  // An alias's own values win over its target's: "dev" turns FOO from 2 to 1 and inherits BAR=3,
  // and "chain" gets the same through two steps. A missing target is reported by its own name
  // ("gone"), but an unknown kind by the name asked for ("to-odd"). A folder in the program's
  // place counts as not found.
  const Row rows[] = {
      {"stable", stable_cli, "", {{"FOO", "2"}, {"BAR", "3"}}},
      {"STABLE", stable_cli, "", {{"FOO", "2"}, {"BAR", "3"}}},
      {"dev", stable_cli, "", {{"FOO", "1"}, {"BAR", "3"}}},
      {"chain", stable_cli, "", {{"FOO", "1"}, {"BAR", "3"}}},
      {"devtool", local_cli, ""},  // its own command with its target's folder
      {"loc", local_cli, ""},
      {"abs", stable_cli, ""},  // an absolute command replaces the folder
      {"a", "", "Alias cycle detected at 'a'"},
      {"b", "", "Alias cycle detected at 'b'"},
      {"self", "", "Alias cycle detected at 'self'"},
      {"dangling", "", "Missing toolchain 'gone'"},
      {"nothing", "", "Missing toolchain 'nothing'"},
      {"", "", "Missing toolchain ''"},
      {"odd", "", "Cannot resolve dir for the toolchain odd"},
      {"to-odd", "", "Cannot resolve dir for the toolchain to-odd"},
      {"folder", "", "Lumenar CLI not found for toolchain 'folder'.\nExpected path '" + root.path() +
                         "/toolchains/9.9.9/bin/lumenar'"},
      {"nocli", "", "Lumenar CLI not found for toolchain 'nocli'.\nExpected path '" + root.path() +
                        "/toolchains/0.0.1/bin/lumenar'"},
      {"empty", "", "cannot make an empty path absolute"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = resolve_toolchain(config, row.name, root.path());
    if (!row.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), row.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->cli_path, row.cli);
    EXPECT_EQ(r->name, row.name);  // as requested, not as stored
    // This is the entry asked for, even when the path came from an alias's target.
    EXPECT_EQ(r->toolchain, *config.toolchains.find(row.name));
    // Copied to a list so that the order of the variables is compared as well.
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& e : r->env) env.emplace_back(e.key, e.value);
    EXPECT_EQ(env, row.env);
  }
}

TEST(Resolve, RelativeLocalPathsFollowTheCurrentFolder) {
  platform::fs::TempDir root("lumenar-rs");
  touch(root.path() + "/here/bin/lumenar");
  auto old = stdfs::current_path();
  stdfs::current_path(root.path());
  // "x" does not exist; the path still works because `x/..` is removed as text.
  ToolchainConfig config = config_of({{"rel", local("here/./x/..")}});
  auto r = resolve_toolchain(config, "rel", "/unused");
  // The current folder belongs to the whole process, so it is put back before the assertions,
  // which may leave the test early.
  stdfs::current_path(old);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->dir, "here/./x/..");
  // The folder is kept as written, while the program's path is made absolute. canonical() is
  // needed because the temporary path may lead through a symbolic link that the current folder
  // shows resolved.
  EXPECT_EQ(r->cli_path, stdfs::canonical(root.path()).string() + "/here/bin/lumenar");
}

TEST(Resolve, CycleIsFoundBeforeTheCommandOrTheFile) {
  // b has a command, but the cycle through its folder is reported first.
  ToolchainConfig config = config_of({{"a", alias("b")}, {"b", with_command(alias("a"), "x")}});
  auto r = resolve_toolchain(config, "a", "/root");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Alias cycle detected at 'a'");
  // Looking up the command alone succeeds: "a" has none, "b" gives "x", and the walk stops there
  // before it could return to "a".
  auto command = resolve_toolchain_command(config, *config.toolchains.find("a"), "a");
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(*command, std::optional<std::string>("x"));
}

TEST(Resolve, ManagedVersionsOnceInOrder) {
  // "w" repeats 2.0 and adds nothing, "y" has no version, and "2.0-RC" is a different text from
  // "2.0".
  ToolchainConfig config = config_of({{"x", managed("2.0")},
                                      {"y", local("/l")},
                                      {"z", managed("1.0")},
                                      {"w", managed("2.0")},
                                      {"v", managed("2.0-RC")}});
  EXPECT_EQ(managed_toolchain_versions(config), (std::vector<std::string>{"2.0", "1.0", "2.0-RC"}));
}

TEST(Resolve, AbsolutePathIsLexical) {
  // None of these paths has to exist. `..` at the root stays at the root, and a slash at the end
  // is kept.
  const std::pair<std::string, std::string> rows[] = {
      {"/a/b/../c", "/a/c"}, {"/a/./b//c", "/a/b/c"}, {"/..", "/"}, {"/a/b/", "/a/b/"}, {"/", "/"}};
  for (const auto& [in, want] : rows) {
    auto got = absolute_path(in);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want) << in;
  }
}

}  // namespace
}  // namespace lumenar::shim
