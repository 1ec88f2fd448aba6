/*
 * Checks how the toolchain config is parsed, written, loaded and saved, against fixture files and
 * exact error texts. The fixture tests compare the written form of one input with a stored output
 * byte for byte, then read that form back to see that nothing more changes. The error tables feed
 * short JSON texts to parse_toolchain_config or, through a real file, to ToolchainConfig::load,
 * and compare messages, positions and causes. The tests share no state: those that touch the disk
 * work in a TempDir of their own.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumenar-shim/toolchain_config.h"
#include "platform/fs/temp_dir.h"
#include "platform/fs/local_file.h"

namespace lumenar::shim {
namespace {

namespace stdfs = std::filesystem;

// A file that cannot be read gives an empty string, so a missing fixture shows up as a failed
// parse or comparison in the calling test.
std::string slurp(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

std::string fixture(const std::string& name) { return slurp(std::string(LUMENAR_TESTDATA_DIR) + "/" + name); }

TEST(ToolchainConfig, EdgeCasesRoundTripToTheFixedLayout) {
  auto config = parse_toolchain_config(fixture("edge_cases.in.json"));
  ASSERT_TRUE(config.ok()) << config.error().message();
  const std::string want = fixture("edge_cases.out.json");
  EXPECT_EQ(write_toolchain_config(*config), want);

  // These values are compared with kind.index(), so their order must match the order of the
  // alternatives in the ToolchainKind variant. Reordering the variant breaks the table below even
  // when parsing is unchanged.
  enum { Managed, Local, Alias, Unknown };
  const std::pair<std::string_view, size_t> kinds[] = {
      {"stable", Local},           {"numeric", Local},         {"arch-object", Managed},
      {"arch-empty-object", Managed}, {"no-version", Unknown},  {"capital", Unknown},
      {"bad-arch", Unknown},       {"two-arch-keys", Unknown}, {"null-pinned", Unknown},
      {"string-pinned", Unknown},  {"two-types", Unknown},     {"field-twice", Unknown},
      {"no-type", Unknown},        {"type-three", Unknown},    {"type-float", Unknown},
      {"dev", Alias},              {"", Alias}};
  // This stops the test on a count mismatch, because the loop indexes both lists with the same i.
  // The table also fixes the order of the entries, not just their kinds.
  ASSERT_EQ(config->toolchains.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(config->toolchains[i].key, kinds[i].first);
    EXPECT_EQ(config->toolchains[i].value.kind.index(), kinds[i].second) << kinds[i].first;
  }
  // Names differing only in letter case are one entry: first spelling, last value.
  EXPECT_EQ(config->toolchains.find("STABLE"), config->toolchains.find("stable"));
  const auto& managed = std::get<ManagedToolchain>(config->toolchains.find("arch-object")->kind);
  EXPECT_EQ(managed.arch, ManagedArch::Arm64);
  EXPECT_TRUE(managed.pinned);
  EXPECT_FALSE(config->toolchains.find("dev")->command.has_value());

  // The written form is written again byte for byte, unknown kinds
  // included, and reads back equal, except that an entry whose only fault
  // was a repeated key now reads as its kind.
  auto again = parse_toolchain_config(want);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(write_toolchain_config(*again), want);
  for (std::string_view name : {"two-types", "field-twice"}) {
    EXPECT_TRUE(std::holds_alternative<AliasToolchain>(again->toolchains.find(name)->kind)) << name;
    // Both configs lose the two entries whose kind changed on rereading, so that the final
    // comparison covers all the rest. The index is looked up again for each config and name, since
    // a removal moves the entries behind it.
    ToolchainConfig* both[] = {&*config, &*again};
    for (ToolchainConfig* c : both) c->toolchains.shift_remove(*c->toolchains.index_of(name));
  }
  EXPECT_EQ(*again, *config);
}

// Nesting of 127 levels, the document counting as the first, loads and is
// written back; one more fails.
TEST(ToolchainConfig, NestingLimit) {
  // Builds a document with the given depth. The outer object is level one, so the loop adds levels
  // - 1 containers, arrays at even i and objects at odd i, and puts each closer in front of the
  // earlier ones. For nested(4) the value of "deep" is [{"k": [0]}].
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels - 1; ++i) {
      open += i % 2 ? "{\"k\": " : "[";
      close.insert(0, i % 2 ? "}" : "]");
    }
    return "{\"default_toolchain\": \"\", \"toolchains\": {}, \"deep\": " + open + "0" + close + "}";
  };
  auto ok = parse_toolchain_config(nested(127));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  std::string written = write_toolchain_config(*ok);
  auto again = parse_toolchain_config(written);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, *ok);

  auto deep = parse_toolchain_config(nested(128));
  ASSERT_FALSE(deep.ok());
  // Calling rfind with position 0 tests for a prefix, so the column itself is left open.
  EXPECT_EQ(deep.error().message().rfind("recursion limit exceeded at line 1 column ", 0), 0u)
      << deep.error().message();
}

TEST(ToolchainConfig, ReaderMessagesEndWithLineAndColumn) {
  const std::string ok_entries = R"("toolchains": {})";
  struct Row {
    std::string text;
    std::string message;
  };
  // Columns count from 1. A missing field is reported at the closing brace: in
  // {"default_toolchain": "a"} that is column 26. A duplicate is reported at the opening quote of
  // the second key, and a wrong type at the first character of the value. A null description still
  // counts as the first occurrence of its field, and a leading byte order mark is refused.
  const Row rows[] = {
      {"", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{\"default_toolchain\": \"\", " + ok_entries + "}", "expected value at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct ToolchainConfig at line 1 column 1"},
      {"{}", "missing field `default_toolchain` at line 1 column 2"},
      {"{\n  \"toolchains\": {}\n}", "missing field `default_toolchain` at line 3 column 1"},
      {R"({"default_toolchain": "a"})", "missing field `toolchains` at line 1 column 26"},
      {R"({"default_toolchain": "a", "default_toolchain": "b", "toolchains": {}})",
       "duplicate field `default_toolchain` at line 1 column 28"},
      {R"({"default_toolchain": "a", "toolchains": {}, "toolchains": {}})",
       "duplicate field `toolchains` at line 1 column 46"},
      {R"({"default_toolchain": 1, "toolchains": {}})",
       "invalid type: integer `1`, expected a string at line 1 column 23"},
      {R"({"default_toolchain": null, "toolchains": {}})",
       "invalid type: null, expected a string at line 1 column 23"},
      {R"({"default_toolchain": "", "toolchains": []})",
       "invalid type: sequence, expected a map at line 1 column 41"},
      {R"({"default_toolchain": "", "toolchains": {"x": "str"}})",
       "invalid type: string \"str\", expected struct Toolchain at line 1 column 47"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"env": null}}})",
       "invalid type: null, expected a map at line 1 column 55"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"env": {"A": 1}}}})",
       "invalid type: integer `1`, expected a string at line 1 column 61"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"command": 1}}})",
       "invalid type: integer `1`, expected a string at line 1 column 59"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"description": true}}})",
       "invalid type: boolean `true`, expected a string at line 1 column 63"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"command": "a", "command": "b"}}})",
       "duplicate field `command` at line 1 column 64"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"env": {}, "env": {}}}})",
       "duplicate field `env` at line 1 column 59"},
      {R"({"default_toolchain": "", "toolchains": {"x": {"description": null, "description": "b"}}})",
       "duplicate field `description` at line 1 column 69"},
      {R"({"default_toolchain": "", "toolchains": {}} {})", "trailing characters at line 1 column 45"},
      {R"({"default_toolchain": "", "toolchains": {},})", "trailing comma at line 1 column 44"},
      {"{\"default_toolchain\": \"\", // note\n\"toolchains\": {}}", "key must be a string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = parse_toolchain_config(row.text);
    ASSERT_FALSE(r.ok());
    const std::string& m = r.error().message();
    // A row without a position in its message is matched as a prefix, and the real message must
    // then still carry some position. The comment row at the end of the table is the one that
    // takes this branch.
    if (row.message.find(" at line ") == std::string::npos) {
      EXPECT_EQ(m.rfind(row.message, 0), 0u) << m;
      EXPECT_NE(m.find(" at line "), std::string::npos) << m;
    } else {
      EXPECT_EQ(m, row.message);
    }
  }
}

TEST(ToolchainConfig, LoadFailuresNameTheFileAndTheCause) {
  platform::fs::TempDir dir("lumenar-tc");
  const std::string path = dir.path() + "/toolchains.json";
  struct Row {
    std::string contents;  // none written when empty
    std::string message;
    std::string cause;
  };
  const Row rows[] = {
      {"", "Failed to read config file: ", "No such file or directory (os error 2)"},
      {"{\"default_toolchain\": \"\xff\", \"toolchains\": {}}", "Failed to read config file: ",
       "stream did not contain valid UTF-8"},
      {"{\"toolchains\": {}}", "Failed to parse config JSON: ", "missing field `default_toolchain` at line 1 column 18"},
  };
  for (const Row& row : rows) {
    // Removing the file first keeps one row from reading what the row before it wrote, and leaves
    // nothing on disk for the row with empty contents.
    stdfs::remove(path);
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before load opens it.
    if (!row.contents.empty()) std::ofstream(path, std::ios::binary) << row.contents;
    auto r = ToolchainConfig::load(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), row.message + path);
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{row.cause});
    if (row.contents.empty()) {
      EXPECT_TRUE(stdfs::is_empty(dir.path()));  // a failed load creates nothing
    }
  }
}

TEST(ToolchainConfig, SaveCreatesTheFolderAndLoadsBackEqual) {
  platform::fs::TempDir dir("lumenar-tc");
  // Two levels are missing here, so save has to create the parent folder as well as the last one.
  const std::string folder = dir.path() + "/new/root";
  const std::string path = folder + "/toolchains.json";
  auto config = parse_toolchain_config(fixture("edge_cases.in.json"));
  ASSERT_TRUE(config.ok());
  ASSERT_TRUE(config->save(path).ok());
  std::string text = slurp(path);
  EXPECT_EQ(text, fixture("edge_cases.out.json"));
  EXPECT_EQ(text.back(), '}');
  // The second line must begin with two spaces and a quote, which pins the indent at two. The
  // check above it pins that no newline follows the last brace.
  EXPECT_EQ(text.substr(text.find('\n') + 1, 3), "  \"");
  // Save goes through a temporary file, and none with a .tmp prefix may stay behind once it has
  // succeeded.
  for (const auto& e : stdfs::directory_iterator(folder))
    EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u) << e.path();
  auto loaded = ToolchainConfig::load(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  // The written forms are compared instead of the configs, because entries with a repeated key
  // read back as another kind and would make the two configs unequal.
  EXPECT_EQ(write_toolchain_config(*loaded), text);

  // A folder in the file's place: the save fails and changes nothing.
  const std::string blocked = dir.path() + "/blocked.json";
  // A directory cannot be replaced by a regular file, so this makes the last step of the save fail
  // after the temporary file exists.
  stdfs::create_directory(blocked);
  auto failed = config->save(blocked);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("failed to persist temporary file: ", 0), 0u);
  EXPECT_TRUE(stdfs::is_directory(blocked));
}

}  // namespace
}  // namespace lumenar::shim
