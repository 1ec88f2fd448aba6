/*
 * Parses toolchain-change parameters from JSON text, passes them to did_change_toolchain with a
 * fake target, and checks the one call recorded there: the options, whether environment variables
 * came along, and the platform.
 */
#include "update/toolchain_change.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/json/record.h"

namespace update {
namespace {

using korvex::env::Platform;
using korvex::server::DidChangeToolchainParams;
using korvex::server::ToolchainOptions;

struct FakeServer : ToolchainTarget {
  Platform platform = Platform::Linux64;
  struct Call {
    ToolchainOptions options;
    bool env_vars;
    Platform platform;
  };
  std::vector<Call> calls;
  Platform target_platform() const override { return platform; }
  void apply_toolchain(const ToolchainOptions& options,
                       const std::optional<std::unordered_map<std::string, std::string>>& env_vars,
                       Platform p) override {
    calls.push_back({options, env_vars.has_value(), p});
    // Taking over the platform makes a later target_platform() call answer with the one last
    // applied.
    platform = p;
  }
};

TEST(ToolchainChange, KeepsThePlatformAndPassesTheToolchainAsReceived) {
  struct Case {
    std::string params;
    ToolchainOptions expected;
  };
  // Of the JSON members, the expected options hold just kind, version, arch and regKey; arch and
  // regKey are nullopt when the message leaves them out, as in the second case.
  const Case cases[] = {
      {R"({"toolchain":{"id":"d12","label":"Delphi 12","kind":"delphi","version":"23.0","arch":"x64",
          "regKey":"BDS","app":"file:///c/bds.exe","rootDir":"file:///c/","rsvars":"file:///c/rsvars.bat"}})",
       {korvex::env::ToolchainKind::Delphi, "23.0", korvex::env::ToolchainArch::X64, "BDS"}},
      {R"({"toolchain":{"id":"fpc","kind":"fpc","version":"3.2.2"}})",
       {korvex::env::ToolchainKind::Fpc, "3.2.2", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto params = support::json::from_text<DidChangeToolchainParams>(c.params);
    ASSERT_TRUE(params.ok()) << params.error().message();
    FakeServer server;
    // The fake starts as Linux64, so finding Android64 in the recorded call shows that the
    // platform was read from the target.
    server.platform = Platform::Android64;
    did_change_toolchain(server, *params);
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].options, c.expected);
    EXPECT_FALSE(server.calls[0].env_vars);
    EXPECT_EQ(server.calls[0].platform, Platform::Android64);
  }
}

}  // namespace
}  // namespace update
