// The delphi subcommands through the built program: registration in a
// registry file, and the NAME=VALUE lines of `resolve`.

#include <gtest/gtest.h>

#include <filesystem>

#include "lumenar-shim/delphi_command.h"
#include "lumenar-shim/tests/shim_runner.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty text is found at every position and the loop would not
// end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An install with two empty IDE executables and a registry file to work on. delphi() hands that
// file to the program through LUMENAR_REGISTRY_FILE, so tests can read the outcome straight from
// it.
class DelphiRegistration : public ShimInstall {
 protected:
  void SetUp() override {
    ShimInstall::SetUp();
    write(root_ + "/ide/bds.exe", "");
    write(root_ + "/ide/bds64.exe", "");
    write(reg(), fixture("delphi.reg"));
  }
  std::string reg() const { return root_ + "/registry.reg"; }
  std::string fixture(const std::string& name) const {
    // The test data writes its root folder as @ROOT@, which becomes this test's own folder.
    // Expected files pass through here too, so that they compare equal.
    return replace_all(slurp(std::string(LUMENAR_TESTDATA_DIR) + "/" + name), "@ROOT@", root_);
  }
  ShimRun delphi(const std::string& sub) { return run({"delphi", sub}, {{"LUMENAR_REGISTRY_FILE", reg()}}); }
};

// Walks one registry file through its states: as delivered, enabled twice, disabled twice. The
// order matters, since each step starts from the file the last one left.
TEST_F(DelphiRegistration, ListEnableDisable) {
  const std::string disabled =
      "Delphi 10.3  x86  Disabled\n"
      "Delphi 10.4  x86  Disabled\n"
      "Delphi 11    x86  Disabled\n"
      "Delphi 12    x86  Disabled\n"
      "Delphi 12    x64  Disabled\n"
      "Delphi 12    x86  Disabled (-rTest)\n";
  // Any string value counts, also one naming another file; a DWORD does not;
  // no "Experts" subkey is "Disabled"; 13 without "App" and XE6 are not listed.
  ShimRun r = delphi("list");
  EXPECT_EQ(r.status.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, replace_all(disabled, "10.3  x86  Disabled", "10.3  x86  Enabled"));

  for (int i = 0; i < 2; ++i) {  // a second enable leaves the same file
    r = delphi("enable");
    EXPECT_EQ(r.status.code, 0);
    EXPECT_EQ(r.out + r.err, "");
    // Comparing the whole file also catches changes to keys that should have been left alone.
    EXPECT_EQ(slurp(reg()), fixture("delphi.enabled.reg"));
  }
  // The inner call turns every line to enabled and the outer one turns Delphi 11 back, which stays
  // disabled even after `enable`.
  EXPECT_EQ(delphi("list").out, replace_all(replace_all(disabled, "Disabled", "Enabled"),
                                            "Delphi 11    x86  Enabled", "Delphi 11    x86  Disabled"));

  for (int i = 0; i < 2; ++i) {  // nothing left to delete the second time
    r = delphi("disable");
    EXPECT_EQ(r.status.code, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(slurp(reg()), fixture("delphi.disabled.reg"));
  }
  // 10.3 is disabled now as well, though it was enabled at the start.
  EXPECT_EQ(delphi("list").out, disabled);
}

TEST_F(DelphiRegistration, NothingDetectedPrintsNothing) {
  // Replaces the fixture with one installation whose "App" names a file that SetUp did not create,
  // so it does not count as detected. That is no error: status 0 and no output.
  write(reg(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Embarcadero\\BDS\\23.0]\n"
               "\"App\"=\"" + root_ + "/ide/gone.exe\"\n");
  for (const char* sub : {"list", "enable", "disable"}) {
    ShimRun r = delphi(sub);
    EXPECT_EQ(r.status.code, 0) << sub;
    EXPECT_EQ(r.out + r.err, "") << sub;
  }
}

// The version decides first, then the key, with none before any, then x86 before x64. "Tes" sorts
// before "Test" as its prefix, and a 12 without a key comes before both even as x64.
TEST_F(DelphiRegistration, InstallationsSortByVersionKeyAndBitness) {
  using korvex::env::CompilerVersion;
  std::vector<IdeInstallation> v = {
      {CompilerVersion::Delphi12, "Test", false, false}, {CompilerVersion::Delphi12, std::nullopt, true, false},
      {CompilerVersion::Delphi12, "Tes", false, false},  {CompilerVersion::Delphi11, "Z", false, false},
      {CompilerVersion::Delphi12, std::nullopt, false, false},
  };
  std::sort(v.begin(), v.end());
  std::vector<std::string> got;
  for (const auto& i : v) got.push_back(std::string(korvex::env::name(i.version)) + " " + i.reg_key.value_or("-") + (i.is_x64 ? " 64" : " 32"));
  EXPECT_EQ(got, (std::vector<std::string>{"11 Z 32", "12 - 32", "12 - 64", "12 Tes 32", "12 Test 32"}));
}

// Empty files are enough as toolchain programs here, because `resolve` prints their paths. Each
// test writes its own toolchains.json with config().
class DelphiResolveRun : public ShimInstall {
 protected:
  void SetUp() override {
    ShimInstall::SetUp();
    write(root_ + "/toolchains/1.0.0/bin/lumenar", "");
    write(root_ + "/local/bin/lumenar", "");
  }
  void config(std::string_view json) { write(root_ + "/toolchains.json", json); }
  std::string dir() const { return root_ + "/toolchains/1.0.0"; }
};

TEST_F(DelphiResolveRun, PrintsTheEnvironmentLines) {
  config(R"({"default_toolchain": "stable", "toolchains": {
      "stable": {"type": "managed", "channel": "s", "version": "1.0.0", "env": {"Z": "z=1", "LUMENAR_CLI_PATH": "old"}}}})");
  // The configuration sets LUMENAR_CLI_PATH to show that the shim's value replaces "old" but keeps
  // its place, second, while names not set there follow at the end. The value "z=1" keeps its own
  // equals sign.
  const std::string head = "Z=z=1\nLUMENAR_CLI_PATH=" + dir() + "/bin/lumenar\nLUMENAR_SHIM_PATH=" + shim() +
                           "\nLUMENAR_TOOLCHAIN_NAME=stable\nLUMENAR_TOOLCHAIN_DIR=" + dir() + "\n";
  struct Row {
    std::vector<std::string> args;
    std::string extension;
  };
  // The number in the file name is the first version number times ten: 29 gives 290, 6554 gives
  // 65540, and 0 gives 0, not 00. The architecture is x86 when none is given, and `-r` adds
  // nothing to these lines.
  const Row rows[] = {
      {{"--version", "29.0.52631.8427", "--arch", "x64"}, "/delphi/x64/Lumenar290.dll"},
      {{"--version", "29", "-r", "Test"}, "/delphi/x86/Lumenar290.dll"},
      {{"--version", "+6554.0"}, "/delphi/x86/Lumenar65540.dll"},  // no 16-bit wrap
      {{"--version", "0", "--arch", "arm"}, "/delphi/arm/Lumenar0.dll"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::vector<std::string> args = {"delphi", "resolve"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ShimRun r = run(args);
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, head + "LUMENAR_EXTENSION_PATH=" + dir() + row.extension + "\n");
  }
}

TEST_F(DelphiResolveRun, AliasAndExtensionsFolder) {
  // "Cur" finds "cur" but is printed as requested. The alias's LUMENAR_EXTENSIONS_DIR wins over
  // its target's, while B and the folder come from the target. With that variable set, the
  // extension lies in /opt/ext/x86, with no "delphi" in between. Version 12.1 gives 120, so the
  // minor number does not count.
  config(R"({"default_toolchain": "Cur", "toolchains": {
      "cur": {"type": "alias", "target": "loc", "env": {"LUMENAR_EXTENSIONS_DIR": "/opt/ext"}},
      "loc": {"type": "local", "path": ")" + root_ + R"(/local", "env": {"LUMENAR_EXTENSIONS_DIR": "ignored", "B": "b"}}}})");
  ShimRun r = run({"delphi", "resolve", "--version", "12.1"});
  EXPECT_EQ(r.status.code, 0) << r.err;
  EXPECT_EQ(r.out, "LUMENAR_EXTENSIONS_DIR=/opt/ext\nB=b\nLUMENAR_SHIM_PATH=" + shim() +
                       "\nLUMENAR_TOOLCHAIN_NAME=Cur\nLUMENAR_TOOLCHAIN_DIR=" + root_ + "/local\nLUMENAR_CLI_PATH=" +
                       root_ + "/local/bin/lumenar\nLUMENAR_EXTENSION_PATH=/opt/ext/x86/Lumenar120.dll\n");

  // A relative extensions folder starts from the toolchain's folder.
  config(R"({"default_toolchain": "l", "toolchains": {
      "l": {"type": "local", "path": ")" + root_ + R"(/local", "env": {"LUMENAR_EXTENSIONS_DIR": "ext/d"}}}})");
  r = run({"delphi", "resolve", "--version", "1"});
  EXPECT_NE(r.out.find("LUMENAR_EXTENSION_PATH=" + root_ + "/local/ext/d/x86/Lumenar10.dll\n"), std::string::npos)
      << r.out;
}

// Standard output must stay empty on failure, so that whoever reads the lines never takes half a
// list for a whole one.
TEST_F(DelphiResolveRun, FailuresPrintNothing) {
  const std::string good = R"({"default_toolchain": "s", "toolchains": {
      "s": {"type": "managed", "channel": "s", "version": "1.0.0"}}})";
  struct Row {
    std::string json;
    std::string version;
    std::string err;
  };
  // Each number of the version is checked, though only the first reaches the file name: a fourth
  // one of 70000 is refused. A sign needs digits after it, so "+" fails where "+6554.0" above
  // passes. The last two rows break the NAME=VALUE form, by a line feed in a value and an equals
  // sign in a name.
  const Row rows[] = {
      {good, "29.x", "Error: Invalid file version: 29.x\n\nCaused by:\n    invalid digit found in string\n"},
      {good, "29.0.0.70000",
       "Error: Invalid file version: 29.0.0.70000\n\nCaused by:\n    number too large to fit in target type\n"},
      {good, "", "Error: Invalid file version: \n\nCaused by:\n    cannot parse integer from empty string\n"},
      {good, "+", "Error: Invalid file version: +\n\nCaused by:\n    invalid digit found in string\n"},
      {good, "1.-2", "Error: Invalid file version: 1.-2\n\nCaused by:\n    invalid digit found in string\n"},
      {R"({"default_toolchain": "", "toolchains": {}})", "29", "Error: Missing toolchain ''\n"},
      {R"({"default_toolchain": "s", "toolchains": {"s": {"type": "managed", "channel": "s", "version": "1.0.0",
          "env": {"A": "line\nbreak"}}}})",
       "29", "Error: Environment variable 'A' cannot be written as a NAME=VALUE line\n"},
      {R"({"default_toolchain": "s", "toolchains": {"s": {"type": "managed", "channel": "s", "version": "1.0.0",
          "env": {"A=B": "x"}}}})",
       "29", "Error: Invalid environment variable \"A=B\" of toolchain 's': the name contains \"=\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version + " " + row.json);
    config(row.json);
    ShimRun r = run({"delphi", "resolve", "--version", row.version});
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
  stdfs::remove(root_ + "/toolchains.json");
  ShimRun r = run({"delphi", "resolve", "--version", "29"});
  EXPECT_EQ(r.status.code, 1);
  // rfind at position 0 tests for a prefix; what follows the path is left open.
  EXPECT_EQ(r.err.rfind("Error: Failed to read config file: " + root_ + "/toolchains.json", 0), 0u) << r.err;
}

// Calls resolve_lines directly with a folder containing the byte 0xFF, which is not valid UTF-8.
// It comes out as U+FFFD, the bytes EF BF BD, instead of failing the call. With no environment
// pairs the lines start at LUMENAR_TOOLCHAIN_NAME.
TEST(ResolveLines, PathsWithoutTextFormAndEmptyEnvironment) {
  ResolvedToolchain r{wisp::WispText("t"), Toolchain{}, "/x/\xff", "/x/\xff/bin/lumenar", {}};
  auto lines = resolve_lines(r, DelphiResolve{"3", "x64", std::nullopt}, std::nullopt);
  ASSERT_TRUE(lines.ok()) << lines.error().report();
  EXPECT_EQ(*lines,
            "LUMENAR_TOOLCHAIN_NAME=t\nLUMENAR_TOOLCHAIN_DIR=/x/\xEF\xBF\xBD\nLUMENAR_CLI_PATH=/x/\xEF\xBF\xBD/bin/lumenar\n"
            "LUMENAR_EXTENSION_PATH=/x/\xEF\xBF\xBD/delphi/x64/Lumenar30.dll\n");
}

class ShimParser : public ShimInstall {};

TEST_F(ShimParser, HelpAndUsageThroughTheProgram) {
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string out_has;  // in standard output
    std::string err_has;  // in standard error
    std::string absent;   // in neither
  };
  const Row rows[] = {
      {{"toolchain", "--help"}, 0, "List installed toolchains", "", "Remove a toolchain"},
      {{"toolchain", "help"}, 0, "Get or set the default toolchain", "", "Clean up unused"},
      {{"toolchain", "help", "add", "managed"}, 0, "--command PATH", "", "COMMAND"},
      {{"toolchain", "add", "local", "--help"}, 0, "--path PATH", "", ""},
      {{"toolchain"}, 2, "", "Manage toolchains and channels", ""},
      {{"toolchain", "add"}, 2, "", "Add a managed toolchain", ""},
      {{"tc", "add", "managed", "n", "--channel", "s", "--version", "1", "--arch", "X64"}, 2, "", "arm64", ""},
      {{"toolchain", "add", "local", "n"}, 2, "", "--path", ""},
      {{"delphi"}, 2, "", "Enable the Lumenar extension", ""},
      {{"delphi", "help", "resolve"}, 0, "File Version of the `bds.exe`", "", ""},
      {{"delphi", "resolve", "--help"}, 0, "REG_KEY", "", ""},
      {{"delphi", "resolve"}, 2, "", "--version", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    ShimRun r = run(row.args);
    EXPECT_EQ(r.status.code, row.code) << r.out << r.err;
    // An empty expected text is found at position 0, so it passes by itself. `absent` needs its
    // guard for the same reason: an empty one would always be found and fail the row.
    EXPECT_NE(r.out.find(row.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(row.err_has), std::string::npos) << r.err;
    if (!row.absent.empty()) {
      EXPECT_EQ((r.out + r.err).find(row.absent), std::string::npos);
    }
    // Neither help nor a usage error may create a configuration.
    EXPECT_FALSE(stdfs::exists(root_ + "/toolchains.json"));
  }
}

}  // namespace
}  // namespace lumenar::shim
