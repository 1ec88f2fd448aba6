/*
 * Reads toolchain params from JSON text and checks the exact outcome, then checks how a toolchain
 * record is written. Each table row goes through read_shown, which parses the text, reads it as
 * one record type and writes that record back, so an outcome is either an error text or the record
 * on one line. What a line of text cannot settle is checked on the records themselves: the
 * contents of the variable map and the equality of a record that was written and read again.
 * Golden files hold the smallest and the fullest written toolchain.
 */
#include "korvex/server/protocol_toolchain.h"

#include <gtest/gtest.h>

#include "korvex/server/tests/golden.h"
#include "korvex/server/tests/read_helpers.h"

namespace korvex::server {
namespace {

using testing::read_shown;
using testing::ReadCase;

// Each name points to one instantiation of read_shown. All instantiations share a signature, so
// rows for different record types can stand in the same table.
constexpr auto options = read_shown<InitializationOptions>;
constexpr auto toolchain_options = read_shown<ToolchainOptions>;
constexpr auto change = read_shown<DidChangeToolchainParams>;

// Outcomes are compared as whole strings, so changing the wording of a reader's error breaks rows
// here. Keys are matched by exact case and unknown ones are passed over: "Toolchain" with a bad
// kind inside still gives {}, because its value is not read as a toolchain. A null optional field
// counts as absent and leaves no key in the written text.
TEST(ToolchainRecords, Read) {
  // A record may also come as an array of its fields in order, and then each position must be
  // present, null for an absent one: ["delphi", "12", null, null] reads, two elements are refused
  // for the missing ones and five for the extra one. A kind may be a map with a single key and a
  // null value, so {"delphi": null} reads like "delphi".
  const ReadCase cases[] = {
      // Options as the extension sends them, with keys the record does not have.
      {options,
       R"({"toolchain": {"kind": "delphi", "version": "12"}, "envVars": {"BDS": "C:\\x"}, "delphiVersion": 29,
           "baseRegKey": "Software\\Embarcadero\\BDS\\23.0"})",
       R"({"toolchain":{"kind":"delphi","version":"12"},"envVars":{"BDS":"C:\\x"}})"},
      {options, "{}", "{}"},
      {options, R"({"toolchain": null, "envVars": null})", "{}"},
      {options, "null", "invalid type: null, expected struct InitializationOptions"},
      {options, "[]", "invalid length 0, expected struct InitializationOptions with 2 elements"},
      {options, R"([null, {"A": "1"}])", R"({"envVars":{"A":"1"}})"},
      {options, R"({"envVars": {"A": 1}})", "invalid type: integer `1`, expected a string"},
      {options, R"({"envVars": {"A": true}})", "invalid type: boolean `true`, expected a string"},
      {options, R"({"envVars": "A=1"})", "invalid type: string \"A=1\", expected a map"},
      {options, R"({"envVars": {"A": "1", "A": "2"}})", R"({"envVars":{"A":"2"}})"},
      {options, R"({"Toolchain": {"kind": 5}})", "{}"},
      {options, R"({"toolchain": {"kind": "delphi"}})", "missing field `version`"},
      {options, R"({"toolchain": {}})", "missing field `kind`"},
      // Toolchain options.
      {toolchain_options, R"({"kind": "fpc", "version": "3.2", "arch": "x64", "regKey": "BDS"})",
       R"({"kind":"fpc","version":"3.2","arch":"x64","regKey":"BDS"})"},
      {toolchain_options, R"({"kind": "delphi", "version": "12", "reg_key": "BDS"})",
       R"({"kind":"delphi","version":"12"})"},
      {toolchain_options, R"({"kind": "Delphi", "version": "12"})",
       "unknown variant `Delphi`, expected `delphi` or `fpc`"},
      {toolchain_options, R"({"kind": "FPC", "version": "12"})", "unknown variant `FPC`, expected `delphi` or `fpc`"},
      {toolchain_options, R"({"kind": {"delphi": null}, "version": "12"})", R"({"kind":"delphi","version":"12"})"},
      {toolchain_options, R"({"kind": {"delphi": 1}, "version": "12"})", "invalid type: integer `1`, expected unit"},
      {toolchain_options, R"({"kind": {}, "version": "12"})", "invalid value: map, expected map with a single key"},
      {toolchain_options, R"({"kind": {"delphi": null, "fpc": null}, "version": "12"})",
       "invalid value: map, expected map with a single key"},
      {toolchain_options, R"({"kind": 0, "version": "12"})", "invalid type: integer `0`, expected string or map"},
      {toolchain_options, R"({"kind": null, "version": "12"})", "invalid type: null, expected string or map"},
      {toolchain_options, R"({"kind": "delphi", "version": null})", "invalid type: null, expected a string"},
      {toolchain_options, R"({"kind": "delphi", "version": 12.0})",
       "invalid type: floating point `12.0`, expected a string"},
      {toolchain_options, R"({"kind": "delphi", "version": "12", "arch": "X64"})",
       "unknown variant `X64`, expected one of `x86`, `x64`, `arm64`"},
      {toolchain_options, R"({"kind": "delphi", "version": "12", "arch": null})", R"({"kind":"delphi","version":"12"})"},
      {toolchain_options, R"({"kind": "delphi", "version": "1", "version": "2"})", R"({"kind":"delphi","version":"2"})"},
      {toolchain_options, R"(["delphi", "12", null, null])", R"({"kind":"delphi","version":"12"})"},
      {toolchain_options, R"(["delphi", "12"])", "invalid length 2, expected struct ToolchainOptions with 4 elements"},
      {toolchain_options, R"(["delphi", "12", null, null, 1])", "invalid length 5, expected fewer elements in array"},
      {toolchain_options, "\"delphi\"", "invalid type: string \"delphi\", expected struct ToolchainOptions"},
      // The changed toolchain.
      {change,
       R"({"toolchain": {"id": "d12", "kind": "delphi", "version": "12", "app": "FILE:///C:/S/bin/bds.exe",
           "rootDir": "file:///C:/S/", "label": "Delphi 12", "personality": "x"}})",
       R"({"toolchain":{"id":"d12","label":"Delphi 12","kind":"delphi","version":"12","app":"file:///C:/S/bin/bds.exe","rootDir":"file:///C:/S/"}})"},
      {change, R"({"toolchain": {"kind": "delphi", "version": "12"}})", "missing field `id`"},
      {change, R"({"toolchain": {"id": "x", "version": "12"}})", "missing field `kind`"},
      {change, R"({"toolchain": {"id": "x", "kind": "delphi", "version": "12", "rsvars": "rsvars.bat"}})",
       "relative URL without a base: \"rsvars.bat\""},
      {change, R"({"toolchain": {"id": "x", "kind": "delphi", "version": "12", "app": "http://h:99999/"}})",
       "invalid port number: \"http://h:99999/\""},
      {change, R"({"toolchain": {"id": "x", "kind": "delphi", "version": "12", "app": 1}})",
       "invalid type: integer `1`, expected a string representing an URL"},
      {change, "{}", "missing field `toolchain`"},
      {change, R"({"toolchain": null})", "invalid type: null, expected struct Toolchain"},
      {change, "[]", "invalid length 0, expected struct DidChangeToolchainParams with 1 element"},
      {change, R"([["x", null, "fpc", "3", null, null, null, null, null]])",
       R"({"toolchain":{"id":"x","kind":"fpc","version":"3"}})"},
      {change, R"([["x", null, "fpc", "3"]])", "invalid length 4, expected struct Toolchain with 9 elements"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;

  // Variable names keep their case; a repeated name keeps its last value.
  auto env = support::json::from_text<InitializationOptions>(R"({"envVars": {"a": "1", "A": "2", "a": "3"}})");
  ASSERT_TRUE(env.ok());
  // Compared as a map because the iteration order of an unordered_map is unspecified. Three pairs
  // leave two entries: "a" is 1 and then 3, while "A" is a different name and keeps 2.
  EXPECT_EQ(*env->env_vars, (std::unordered_map<std::string, std::string>{{"a", "3"}, {"A", "2"}}));
}

// Fills all nine fields, so that the golden file has every key. Each call builds a new equal
// value, which the round trip below relies on.
env::Toolchain full_toolchain() {
  env::Toolchain t;
  t.id = "delphi-12-x64-custom";
  t.label = "Delphi 12 (x64) - Custom";
  t.kind = env::ToolchainKind::Delphi;
  t.version = "12";
  t.arch = env::ToolchainArch::X64;
  t.reg_key = "Custom";
  t.app = *support::url::Url::parse("file:///C:/Program%20Files/Studio/23.0/bin64/bds.exe");
  // Unlike its two neighbours this text has an upper-case scheme and plain spaces. The parser
  // normalises both, to file: and %20, so the written form differs from the literal.
  t.root_dir = *support::url::Url::parse("FILE:///C:/Program Files/Studio/23.0/");
  t.rsvars = *support::url::Url::parse("file:///C:/Program%20Files/Studio/23.0/bin64/rsvars64.bat");
  return t;
}

TEST(ToolchainRecords, WrittenForms) {
  // Sets just the three fields a toolchain cannot be read without. The six optional ones stay
  // unset and are left out of the written text instead of appearing as null.
  env::Toolchain minimal;
  minimal.id = "fpc-3.2";
  minimal.kind = env::ToolchainKind::Fpc;
  minimal.version = "3.2.2";
  EXPECT_GOLDEN("toolchain_3_keys.json", minimal);
  EXPECT_GOLDEN("toolchain_9_keys.json", full_toolchain());
  // The scan answers with an array, empty when nothing was found.
  EXPECT_EQ(support::json::to_text(*support::json::to_value(std::vector<env::Toolchain>{})), "[]");
  // What is written reads back as the same record.
  auto back = support::json::from_value<env::Toolchain>(*support::json::to_value(full_toolchain()));
  ASSERT_TRUE(back.ok());
  // Compares whole records, so a field that one direction drops or alters is caught here even when
  // the golden text looks right.
  EXPECT_EQ(*back, full_toolchain());
}

}  // namespace
}  // namespace korvex::server
