/*
 * Checks that library settings are read from the sub-key that fits the release and platform. Each
 * test goes through the fixture's read(), which opens the installation in library.reg and hands
 * its key to read_library_settings. Failures to open the key, to support the platform or to read a
 * value all arrive as the same result type.
 */
#include <gtest/gtest.h>

#include "korvex/env/library_settings.h"
#include "korvex/env/tests/fixture.h"

namespace korvex::env {
namespace {

using platform::registry::MemoryRegistry;
using V = CompilerVersion;
using Paths = std::vector<std::string>;

class LibrarySettings : public ::testing::Test {
 protected:
  support::Result<LibraryPaths> read(V v, Platform p) {
    auto key = open_installation_key(reg_, v);
    if (!key) return key.error().to_error();
    return read_library_settings(*key, p);
  }
  MemoryRegistry reg_ = testing::fixture_registry("library.reg");
};

TEST_F(LibrarySettings, OnlySearchPath) {
  auto paths = read(V::Delphi12, Platform::Win64);
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  LibraryPaths expected;
  expected.search_path = {"c:\\a", "c:\\b"};
  EXPECT_EQ(*paths, expected);
}

TEST_F(LibrarySettings, NamesMatchWithCase) {
  auto paths = read(V::Delphi12, Platform::Win32);
  ASSERT_TRUE(paths.ok());
  // Finding no matching setting is not a failure: the read succeeds and each field keeps its
  // default.
  EXPECT_EQ(*paths, LibraryPaths{});
}

TEST_F(LibrarySettings, EveryFieldAndEmptyPieces) {
  auto paths = read(V::Delphi12, Platform::Linux64);
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  EXPECT_EQ(paths->search_path, Paths{""});
  // Empty pieces keep their place, so a list may hold "" at its end or in the middle, and $(...)
  // references come back unexpanded. The extra parentheses stop the macro from splitting the
  // braces at the comma.
  EXPECT_EQ(paths->browsing_path, (Paths{"$(BDSLIB)\\$(Platform)", ""}));
  EXPECT_EQ(paths->debug_dcu_path, (Paths{"a", "", "b"}));
  EXPECT_EQ(paths->hpp_output_directory, "$(BDSCOMMONDIR)\\hpp\\$(Platform)");
  EXPECT_EQ(paths->package_dpl_output, "c:\\bpl");
  EXPECT_EQ(paths->package_dcp_output, "c:\\dcp");
  EXPECT_EQ(paths->namespace_search_path, (Paths{"System", "Xml"}));
  EXPECT_EQ(paths->language_library_path, Paths{"lang"});
  EXPECT_EQ(paths->package_search_path, Paths{"pkg"});
  EXPECT_EQ(paths->translated_debug_library_path, Paths{"tdl"});
  EXPECT_EQ(paths->translated_library_path, Paths{"tl"});
  EXPECT_EQ(paths->translated_resource_path, Paths{"tr"});
}

TEST_F(LibrarySettings, SubKeyByVersion) {
  EXPECT_EQ(read(V::DelphiXE7, Platform::iOSDevice32)->search_path, Paths{"xe7-ios"});
  EXPECT_EQ(read(V::Delphi103, Platform::iOSDevice32)->search_path, Paths{"103-ios"});
  EXPECT_EQ(read(V::Delphi2007, Platform::Win32)->search_path, Paths{"d2007"});
  // Support is checked before any key is read, so the error names the platform and release instead
  // of a missing file.
  EXPECT_EQ(read(V::Delphi2007, Platform::OSX64).error().message(), "Platform OSX64 not supported by Delphi2007");
}

TEST_F(LibrarySettings, Failures) {
  // The installation never stored settings for the platform.
  auto missing = read(V::Delphi12, Platform::OSX64);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "The system cannot find the file specified. (os error 2)");
  // A setting that is not text fails the whole read rather than being misread.
  auto number = read(V::Delphi12, Platform::Android64);
  ASSERT_FALSE(number.ok());
  // The message names the setting and the registry's own error moves to the causes; for the
  // missing key above, that error is the message itself.
  EXPECT_EQ(number.error().message(), "Failed to read the library setting \"Package DPL Output\"");
  EXPECT_EQ(number.error().causes(),
            std::vector<std::string>{"The file type being saved or retrieved has been blocked. (os error 222)"});
}

}  // namespace
}  // namespace korvex::env
