/*
 * Checks the description of a toolchain built from an installation's registry values, and the file
 * URIs and JSON it is made of. Paths read from the registry pass through the URI conversion, and
 * one that cannot be converted leaves its field empty. The JSON then skips empty fields. Several
 * tests share the registry that SetUp fills, and one adds a further installation to its own copy.
 */
#include <gtest/gtest.h>

#include "korvex/env/file_uri.h"
#include "korvex/env/toolchain.h"
#include "platform/registry/memory_registry.h"

namespace korvex::env {
namespace {

using platform::registry::MemoryRegistry;
using platform::registry::Root;
using V = CompilerVersion;

TEST(FileUri, Forms) {
  struct Case {
    std::string_view path;
    std::optional<std::string> uri;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe",
       "file:///C:/Program%20Files%20(x86)/Embarcadero/Studio/23.0/bin/bds.exe"},
      {"c:/a b/#x%y?.txt", "file:///c:/a%20b/%23x%25y%3F.txt"},
      {"\\\\server\\share\\dir\\f.bat", "file://server/share/dir/f.bat"},
      {"/opt/delphi/bin", "file:///opt/delphi/bin"},
      {"D:\\\xC3\xA4", "file:///D:/%C3%A4"},
      {"relative\\path", std::nullopt},
      {"\\rooted-on-current-drive", std::nullopt},
      {"C:no-root", std::nullopt},
      {"\\\\?\\C:\\x", std::nullopt},
      {"\\\\server", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri_from_path(c.path), c.uri) << c.path;
}

class Toolchains : public ::testing::Test {
 protected:
  // No files are created for these paths; the registry text alone must be enough to build a
  // toolchain.
  void SetUp() override {
    const std::string k23 = "Software\\Embarcadero\\BDS\\23.0";
    reg_.set_string(Root::CurrentUser, k23, "App", "C:\\Studio\\23.0\\bin\\bds.exe");
    reg_.set_string(Root::CurrentUser, k23, "App x64", "C:\\Studio\\23.0\\bin64\\bds.exe");
    reg_.set_string(Root::CurrentUser, k23, "RootDir", "C:\\Studio\\23.0\\");
    reg_.set_string(Root::CurrentUser, "Software\\Embarcadero\\BDS\\15.0", "App", "C:\\XE7\\bin\\bds.exe");
    reg_.set_string(Root::CurrentUser, "Software\\Embarcadero\\BDS\\15.0", "RootDir", "C:\\XE7");
    reg_.set_string(Root::CurrentUser, "Software\\Embarcadero\\Custom\\21.0", "App", "C:\\104\\bds.exe");
    reg_.set_string(Root::CurrentUser, "Software\\Embarcadero\\Custom\\21.0", "RootDir", "relative\\104");
  }
  MemoryRegistry reg_;
};

TEST_F(Toolchains, Delphi12BothArchitectures) {
  auto x86 = toolchain_for_installation(reg_, V::Delphi12, ToolchainArch::X86, std::nullopt);
  ASSERT_TRUE(x86.has_value());
  // The values are matched to the fields by position, so reordering the fields of Toolchain
  // changes what this means. The nullopt is reg_key, absent for the default product.
  Toolchain expected{"delphi-12-x86",
                     "Delphi 12",
                     ToolchainKind::Delphi,
                     "12",
                     ToolchainArch::X86,
                     std::nullopt,
                     "file:///C:/Studio/23.0/bin/bds.exe",
                     "file:///C:/Studio/23.0/",
                     "file:///C:/Studio/23.0/bin/rsvars.bat"};
  EXPECT_EQ(*x86, expected);
  // The text is compared whole, so the order of the members counts, and the absent regKey is left
  // out rather than written as null.
  EXPECT_EQ(toolchain_json(*x86),
            R"({"id":"delphi-12-x86","label":"Delphi 12","kind":"delphi","version":"12","arch":"x86",)"
            R"("app":"file:///C:/Studio/23.0/bin/bds.exe","rootDir":"file:///C:/Studio/23.0/",)"
            R"("rsvars":"file:///C:/Studio/23.0/bin/rsvars.bat"})");

  // The x64 toolchain takes its app from "App x64" and its batch file from bin64 under the same
  // root folder.
  auto x64 = toolchain_for_installation(reg_, V::Delphi12, ToolchainArch::X64, std::nullopt);
  ASSERT_TRUE(x64.has_value());
  EXPECT_EQ(x64->id, "delphi-12-x64");
  EXPECT_EQ(x64->label, "Delphi 12 (x64)");
  EXPECT_EQ(x64->app, "file:///C:/Studio/23.0/bin64/bds.exe");
  EXPECT_EQ(x64->rsvars, "file:///C:/Studio/23.0/bin64/rsvars64.bat");
  EXPECT_EQ(x64->arch, ToolchainArch::X64);

  EXPECT_FALSE(toolchain_for_installation(reg_, V::Delphi12, ToolchainArch::Arm64, std::nullopt).has_value());
}

TEST_F(Toolchains, LabelsAndMissingParts) {
  auto xe7 = toolchain_for_installation(reg_, V::DelphiXE7, ToolchainArch::X86, std::nullopt);
  ASSERT_TRUE(xe7.has_value());
  EXPECT_EQ(xe7->id, "delphi-xe7-x86");
  EXPECT_EQ(xe7->label, "Delphi XE7");
  // This RootDir has no trailing backslash while the one for 23.0 has; both must give exactly one
  // slash before "bin".
  EXPECT_EQ(xe7->rsvars, "file:///C:/XE7/bin/rsvars.bat");
  // No "App x64": an x86 toolchain only.
  EXPECT_FALSE(toolchain_for_installation(reg_, V::DelphiXE7, ToolchainArch::X64, std::nullopt).has_value());

  auto custom = toolchain_for_installation(reg_, V::Delphi104, ToolchainArch::X86, "Custom");
  ASSERT_TRUE(custom.has_value());
  // The product is appended in lower case to the id only; label and reg_key keep the registry's
  // spelling.
  EXPECT_EQ(custom->id, "delphi-10.4-x86-custom");
  EXPECT_EQ(custom->label, "Delphi 10.4 - Custom");
  EXPECT_EQ(custom->reg_key, "Custom");
  EXPECT_EQ(custom->version, "10.4");
  // A relative root folder only leaves its URIs out.
  EXPECT_EQ(custom->root_dir, std::nullopt);
  // The batch file's URI is built on the root folder, so it goes missing with it, while the app
  // has a path of its own and stays.
  EXPECT_EQ(custom->rsvars, std::nullopt);
  EXPECT_EQ(custom->app, "file:///C:/104/bds.exe");
  EXPECT_EQ(toolchain_json(*custom),
            R"({"id":"delphi-10.4-x86-custom","label":"Delphi 10.4 - Custom","kind":"delphi","version":"10.4",)"
            R"("arch":"x86","regKey":"Custom","app":"file:///C:/104/bds.exe"})");
  // Fields after the fifth keep their defaults. The app is already a URI, so its %20 must reach
  // the JSON as it is and not be escaped again.
  Toolchain bare{"fpc-3.2", std::nullopt, ToolchainKind::Fpc, "3.2.2", std::nullopt};
  bare.app = "file:///usr/bin/fpc%20x";
  EXPECT_EQ(toolchain_json(bare), R"({"id":"fpc-3.2","kind":"fpc","version":"3.2.2","app":"file:///usr/bin/fpc%20x"})");

  reg_.set_string(Root::CurrentUser, "Software\\Embarcadero\\BDS\\22.0", "App", "C:\\11\\bds.exe");
  // An absent RootDir acts like a relative one: the toolchain still exists, without its root and
  // batch file.
  auto no_root = toolchain_for_installation(reg_, V::Delphi11, ToolchainArch::X86, std::nullopt);
  ASSERT_TRUE(no_root.has_value());
  EXPECT_EQ(no_root->app, "file:///C:/11/bds.exe");
  EXPECT_EQ(no_root->root_dir, std::nullopt);
  EXPECT_EQ(no_root->rsvars, std::nullopt);

  // Nothing is registered for Delphi 13, so there is no toolchain at all rather than one with
  // empty fields.
  EXPECT_FALSE(toolchain_for_installation(reg_, V::Delphi13, ToolchainArch::X86, std::nullopt).has_value());
}

}  // namespace
}  // namespace korvex::env
