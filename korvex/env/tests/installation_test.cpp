/*
 * Checks how installations are found in a registry and how key paths follow from a release. Each
 * test fills a MemoryRegistry, either from a fixture export or by hand, so the machine's own
 * registry plays no part. Lookups start from a release, which gives a vendor, product and number;
 * the key opened there is what the later reads of folders and library sub-keys work on.
 */
#include <gtest/gtest.h>

#include "korvex/env/installation.h"
#include "korvex/env/tests/fixture.h"
#include "platform/registry/memory_registry.h"

namespace korvex::env {
namespace {

using platform::registry::MemoryRegistry;
using platform::registry::Root;
using V = CompilerVersion;

TEST(Installation, RegistryKeyForVersion) {
  EXPECT_EQ(registry_key_for_version(V::Delphi7), "Software\\Borland\\Delphi\\7.0");
  EXPECT_EQ(registry_key_for_version(V::Delphi12), "Software\\Embarcadero\\BDS\\23.0");
  // The product argument replaces only the middle part; vendor and number still come from the
  // release, so Delphi 12 stays under Embarcadero and 23.0.
  EXPECT_EQ(registry_key_for_version(V::Delphi12, "BDS2"), "Software\\Embarcadero\\BDS2\\23.0");
  EXPECT_EQ(registry_key_for_version(V::Delphi2009), "Software\\CodeGear\\BDS\\6.0");
}

TEST(Installation, ListsTheUsersInstallationsInOrder) {
  MemoryRegistry reg = testing::fixture_registry("installations.reg");
  // The comparison is by position: newer releases come first, and within one release the default
  // product (nullopt) comes before a named one.
  std::vector<Installation> expected = {
      {std::nullopt, V::Delphi12}, {"BDS2", V::Delphi12},        {std::nullopt, V::Delphi11},
      {"Test", V::Delphi11},       {std::nullopt, V::DelphiXE7}, {std::nullopt, V::Delphi2010},
      {std::nullopt, V::Delphi7},  {"BDS", V::Delphi7},
  };
  // Left out: ELaunch, 21.0 (App file gone), 13.0 and 7.0 under Embarcadero
  // (no such release), 16.0 (no App), and the machine-only 20.0.
  EXPECT_EQ(list_installations(reg), expected);
}

TEST(Installation, MachineOnlyInstallationOpensThroughWow6432Node) {
  MemoryRegistry reg = testing::fixture_registry("installations.reg");
  auto key = open_installation_key(reg, V::Delphi103);
  ASSERT_TRUE(key.ok()) << key.error().message();
  // The key carries the path where it was really found, so the reads below go to the machine's
  // entry and not to the user path tried first.
  EXPECT_EQ(key->path, "Software\\WOW6432Node\\Embarcadero\\BDS\\20.0");
  EXPECT_EQ(key->version, V::Delphi103);
  EXPECT_EQ(*read_root_dir(*key), "C:\\Program Files (x86)\\Embarcadero\\Studio\\20.0\\");
  // A missing "App x64" is a not-found error, not an empty path; callers can tell it from a stored
  // value.
  EXPECT_EQ(read_app_x64_path(*key).error().code(), platform::registry::kErrorFileNotFound);

  auto user = open_registry_key(reg, V::Delphi12, "\\Software\\Embarcadero\\BDS\\23.0");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->path, "Software\\Embarcadero\\BDS\\23.0");  // leading backslash dropped

  auto missing = open_installation_key(reg, V::Delphi104, "Nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "The system cannot find the file specified. (os error 2)");
}

TEST(Installation, SecondAttemptErrorIsReported) {
  MemoryRegistry reg;
  // The user's key is absent and the machine's is denied, so the two attempts fail differently.
  // Access denied must come out; not-found would hide why the second attempt failed.
  reg.deny(Root::LocalMachine, "Software\\WOW6432Node\\Embarcadero\\BDS\\23.0");
  auto key = open_installation_key(reg, V::Delphi12);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().code(), platform::registry::kErrorAccessDenied);
}

TEST(Installation, DefaultProductComparesIgnoringCase) {
  // The listing leaves out an installation whose App file is gone, so these entries need a file
  // that exists in the testdata folder.
  const std::string app = std::string(LUMENAR_TESTDATA_DIR) + "/ide/bds.exe";
  struct Case {
    std::string vendor, product, key;
    Installation expected;
  };
  // Which product counts as the default depends on the release: "Delphi" for 7.0, "BDS" for 5.0.
  // The same word is therefore nullopt in one row and a named product in another, as "BDS" is
  // under 5.0 and 7.0.
  const Case cases[] = {
      {"Embarcadero", "BDS", "23.0", {std::nullopt, V::Delphi12}},
      {"Embarcadero", "bds", "23.0", {std::nullopt, V::Delphi12}},
      {"Embarcadero", "Bds", "23.0", {std::nullopt, V::Delphi12}},
      {"Embarcadero", "BDS2", "23.0", {"BDS2", V::Delphi12}},
      {"Borland", "Delphi", "7.0", {std::nullopt, V::Delphi7}},
      {"Borland", "delphi", "7.0", {std::nullopt, V::Delphi7}},
      {"Borland", "BDS", "7.0", {"BDS", V::Delphi7}},
      {"Borland", "BDS", "5.0", {std::nullopt, V::Delphi2007}},
      {"Borland", "Delphi", "5.0", {"Delphi", V::Delphi2007}},
      {"Embarcadero", "BDS", "37.0", {std::nullopt, V::Delphi13}},
  };
  // A new registry for each row keeps the expected list at exactly one installation.
  for (const auto& c : cases) {
    MemoryRegistry reg;
    reg.set_string(Root::CurrentUser, "Software\\" + c.vendor + "\\" + c.product + "\\" + c.key, "App", app);
    EXPECT_EQ(list_installations(reg), std::vector<Installation>{c.expected}) << c.vendor << " " << c.product;
  }
  // The App file exists here, so only the product name can be what keeps the entry out.
  for (std::string_view elaunch : {"ELaunch", "elaunch", "ELAUNCH"}) {
    MemoryRegistry reg;
    reg.set_string(Root::CurrentUser, "Software\\Embarcadero\\" + std::string(elaunch) + "\\23.0", "App", app);
    EXPECT_TRUE(list_installations(reg).empty()) << elaunch;
  }
  EXPECT_TRUE(list_installations(MemoryRegistry()).empty());
}

TEST(Installation, LibraryKeyForPlatform) {
  MemoryRegistry reg;
  struct Case {
    V v;
    Platform p;
    std::string expected;  // or the error text
    bool ok;
  };
  // The sub-key is not always the platform's name: iOSDevice32 is "iOSDevice" for XE7 but
  // "iOSDevice32" for XE8, and Delphi 2010 keeps its Win32 settings in "Library" itself.
  const Case cases[] = {
      {V::DelphiXE7, Platform::iOSDevice32, "Library\\iOSDevice", true},
      {V::DelphiXE8, Platform::iOSDevice32, "Library\\iOSDevice32", true},
      {V::Delphi103, Platform::iOSDevice32, "Library\\iOSDevice32", true},
      {V::Delphi103, Platform::iOSSimulator32, "Library\\iOSSimulator", true},
      {V::Delphi12, Platform::iOSSimulatorArm64, "Library\\iOSSimARM64", true},
      {V::Delphi12, Platform::Win64x, "Library\\Win64x", true},
      {V::Delphi2010, Platform::Win32, "Library", true},
      {V::DelphiXE2, Platform::Win64, "Library\\Win64", true},
      {V::Delphi2010, Platform::Win64, "Platform Win64 not supported by Delphi2010", false},
      {V::Delphi11, Platform::Win64x, "Platform Win64x not supported by Delphi11", false},
  };
  for (const auto& c : cases) {
    // Only the installation's key is added, never a Library key below it, so the result is worked
    // out from release and platform without looking the sub-key up.
    reg.add_key(Root::CurrentUser, registry_key_for_version(c.v));
    auto key = open_installation_key(reg, c.v);
    ASSERT_TRUE(key.ok());
    auto sub = library_key_for_platform(*key, c.p);
    ASSERT_EQ(sub.ok(), c.ok) << c.expected;
    EXPECT_EQ(c.ok ? *sub : sub.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace korvex::env
