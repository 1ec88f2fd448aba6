/*
 * Pins the compiler version table, the lookup by display name, the platform support ranges and the
 * wording of two errors. The tests share no state and can run in any order. Two of them walk the
 * versions by casting the numbers from 0 or 1 up to kCompilerVersionCount to the enum, so they
 * rely on its values being contiguous and running from oldest to newest.
 */
#include <gtest/gtest.h>

#include "korvex/env/compiler_version.h"
#include "korvex/env/errors.h"
#include "korvex/env/platform.h"

namespace korvex::env {
namespace {

TEST(CompilerVersion, TableRows) {
  struct Row {
    CompilerVersion v;
    std::string_view variant, display;
    double number;
    std::optional<uint32_t> product;
    std::string_view vendor, key, product_key;
  };
  // The rows sit where a column changes: Delphi 7 has no product number and its own product key,
  // the vendor changes at 2010 and again by XE6, and the product number jumps from 23 to 37
  // between 12 and 13.
  const Row rows[] = {
      {CompilerVersion::Delphi7, "Delphi7", "7", 15.0, std::nullopt, "Borland", "7.0", "Delphi"},
      {CompilerVersion::Delphi2007, "Delphi2007", "2007", 18.5, 5, "Borland", "5.0", "BDS"},
      {CompilerVersion::Delphi2010, "Delphi2010", "2010", 21.0, 7, "CodeGear", "7.0", "BDS"},
      {CompilerVersion::DelphiXE6, "DelphiXE6", "XE6", 27.0, 14, "Embarcadero", "14.0", "BDS"},
      {CompilerVersion::Delphi104, "Delphi104", "10.4", 34.0, 21, "Embarcadero", "21.0", "BDS"},
      {CompilerVersion::Delphi12, "Delphi12", "12", 36.0, 23, "Embarcadero", "23.0", "BDS"},
      {CompilerVersion::Delphi13, "Delphi13", "13", 37.0, 37, "Embarcadero", "37.0", "BDS"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(variant_name(r.v), r.variant);
    EXPECT_EQ(name(r.v), r.display);
    // Exact comparison of doubles is fine here, since whole numbers and halves such as 18.5 have
    // exact binary forms.
    EXPECT_EQ(ver_number(r.v), r.number) << r.variant;
    EXPECT_EQ(bds_version(r.v), r.product) << r.variant;
    EXPECT_EQ(vendor_key(r.v), r.vendor);
    EXPECT_EQ(key_number(r.v), r.key);
    EXPECT_EQ(default_product(r.v), r.product_key);
  }
  // The key number is the product number with ".0" for every row but the first.
  for (size_t i = 1; i < kCompilerVersionCount; ++i) {
    auto v = static_cast<CompilerVersion>(i);
    // The dereference needs a product number, which is why the loop starts at 1: Delphi 7 at index
    // 0 has none. For Delphi 10.4, 21 becomes "21.0".
    EXPECT_EQ(key_number(v), std::to_string(*bds_version(v)) + ".0") << variant_name(v);
  }
  // The default is not the newest version in the table, so adding a version must not move it.
  EXPECT_EQ(kDefaultCompilerVersion, CompilerVersion::Delphi12);
}

// Matches the display name only, case included: "XE7" is found but "xe7" is not, and a product
// prefix or an empty string gives no version.
TEST(CompilerVersion, FromNameIsExact) {
  EXPECT_EQ(compiler_version_from_name("10.4"), CompilerVersion::Delphi104);
  EXPECT_EQ(compiler_version_from_name("XE7"), CompilerVersion::DelphiXE7);
  EXPECT_EQ(compiler_version_from_name("7"), CompilerVersion::Delphi7);
  EXPECT_EQ(compiler_version_from_name("xe7"), std::nullopt);
  EXPECT_EQ(compiler_version_from_name("Delphi 12"), std::nullopt);
  EXPECT_EQ(compiler_version_from_name(""), std::nullopt);
}

TEST(Platform, SupportBounds) {
  struct Case {
    Platform p;
    CompilerVersion first, last;
  };
  const Case cases[] = {
      {Platform::Win32, CompilerVersion::Delphi7, CompilerVersion::Delphi13},
      {Platform::Win64, CompilerVersion::DelphiXE2, CompilerVersion::Delphi13},
      {Platform::Win64x, CompilerVersion::Delphi12, CompilerVersion::Delphi13},
      {Platform::OSX32, CompilerVersion::DelphiXE2, CompilerVersion::Delphi103},
      {Platform::OSX64, CompilerVersion::Delphi103, CompilerVersion::Delphi13},
      {Platform::OSXArm64, CompilerVersion::Delphi11, CompilerVersion::Delphi13},
      {Platform::iOSDevice32, CompilerVersion::DelphiXE3, CompilerVersion::Delphi103},
      {Platform::iOSDevice64, CompilerVersion::DelphiXE8, CompilerVersion::Delphi13},
      {Platform::iOSSimulator32, CompilerVersion::DelphiXE3, CompilerVersion::Delphi103},
      {Platform::iOSSimulatorArm64, CompilerVersion::Delphi11, CompilerVersion::Delphi13},
      {Platform::Android32, CompilerVersion::DelphiXE5, CompilerVersion::Delphi13},
      {Platform::Android64, CompilerVersion::Delphi103, CompilerVersion::Delphi13},
      {Platform::Linux64, CompilerVersion::Delphi102, CompilerVersion::Delphi13},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < kCompilerVersionCount; ++i) {
      auto v = static_cast<CompilerVersion>(i);
      // Both bounds are inclusive, and every version is tried, so a range that is too wide fails
      // as well as one too narrow. OSX32, for example, must be accepted from XE2 to 10.3 and
      // refused from 10.4 on.
      bool expected = i >= index_of(c.first) && i <= index_of(c.last);
      EXPECT_EQ(compiler_supports_platform(v, c.p), expected) << variant_name(c.p) << " " << variant_name(v);
    }
  }
}

// The message names the version by its variant name, "Delphi11", not by its display name, "11".
TEST(Errors, Texts) {
  EXPECT_EQ(platform_not_supported_error(Platform::Win64x, CompilerVersion::Delphi11).message(),
            "Platform Win64x not supported by Delphi11");
  EXPECT_EQ(platform_not_supported_error(Platform::iOSSimulatorArm64, CompilerVersion::DelphiXE7).message(),
            "Platform iOSSimulatorArm64 not supported by DelphiXE7");
  EXPECT_EQ(file_path_error("C:\\x\\y.dproj").message(), "Error file path: C:\\x\\y.dproj");
}

}  // namespace
}  // namespace korvex::env
