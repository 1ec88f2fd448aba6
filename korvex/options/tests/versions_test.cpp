/*
 * Pins the version, platform and framework lookups by value: names in both directions, the support
 * table, the reference-counting rule and the 64-bit masks. A failed lookup is expected to give an
 * empty optional, not a nearest match.
 */
#include "korvex/options/versions.h"

#include <gtest/gtest.h>

namespace korvex::options {
namespace {

using V = CompilerVersion;
using P = Platform;

TEST(Versions, NamesAndNumbers) {
  EXPECT_EQ(short_name(V::Delphi104), "10.4");
  EXPECT_EQ(display_name(V::Delphi104), "Delphi 10.4");
  EXPECT_EQ(display_name(V::Delphi7), "Delphi 7");
  EXPECT_EQ(env::ver_number(V::Delphi2007), 18.5);
  EXPECT_EQ(env::bds_version(V::Delphi7), std::nullopt);
  EXPECT_EQ(env::bds_version(V::DelphiXE6), 14u);
  EXPECT_EQ(env::bds_version(V::Delphi13), 37u);
  EXPECT_EQ(default_version(), V::Delphi12);
}

TEST(Versions, FromShortNameIsExact) {
  EXPECT_EQ(from_short_name("12"), V::Delphi12);
  EXPECT_EQ(from_short_name("XE2"), V::DelphiXE2);
  // The whole text must match, case included: "xe2" fails, and so does "12 " with its trailing
  // blank.
  for (std::string_view bad : {"", "Delphi 12", "12.0", "xe2", "12 "}) EXPECT_EQ(from_short_name(bad), std::nullopt) << bad;
}

TEST(Versions, PlatformSupportAndReferenceCounting) {
  struct Row {
    V v;
    P p;
    bool supports;
    bool arc;
  };
  // The last column depends on version and platform together: Linux64 counts references with
  // Delphi102 but not with Delphi103, while Android64 with Delphi103 does.
  const Row rows[] = {
      {V::Delphi2007, P::Win64, false, false},     {V::DelphiXE2, P::Win64, true, false},
      {V::Delphi104, P::OSX32, false, false},      {V::Delphi12, P::Win64x, true, false},
      {V::Delphi103, P::Android64, true, true},    {V::Delphi102, P::Android64, false, false},
      {V::Delphi103, P::Linux64, true, false},     {V::Delphi102, P::Linux64, true, true},
      {V::Delphi104, P::iOSDevice64, true, false}, {V::DelphiXE3, P::iOSSimulator32, true, true},
      {V::Delphi103, P::Win32, true, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(env::compiler_supports_platform(r.v, r.p), r.supports) << version_variant_name(r.v) << " " << platform_name(r.p);
    EXPECT_EQ(version_has_feature(r.v, r.p), r.arc) << version_variant_name(r.v) << " " << platform_name(r.p);
  }
  EXPECT_FALSE(kind_at_least_4(V::Delphi2007));
  EXPECT_TRUE(kind_at_least_4(V::Delphi2009));
}

TEST(Platforms, NamesMasksAndFrameworks) {
  EXPECT_EQ(platform_from_name("win64X"), P::Win64x);
  EXPECT_EQ(platform_from_name("IOSSIMULATORARM64"), P::iOSSimulatorArm64);
  EXPECT_EQ(platform_from_name("Win32 "), std::nullopt);
  EXPECT_EQ(platform_from_name(""), std::nullopt);
  for (P p : {P::Win32, P::OSX32, P::iOSDevice32, P::iOSSimulator32, P::Android32}) EXPECT_FALSE(is_64bit(p));
  int lp64 = 0;
  for (size_t i = 0; i < env::kPlatformCount; ++i) {
    auto p = static_cast<P>(i);
    // Going through the values from 0 checks that each name leads back to its own platform, so no
    // two names may be equal ignoring case.
    EXPECT_EQ(platform_from_name(platform_name(p)), p);
    if (is_lp64(p)) {
      ++lp64;
      EXPECT_TRUE(is_64bit(p));
    }
  }
  // kLp64Mask, 0x1AB0, has bits 4, 5, 7, 9, 11 and 12 set, which makes six; k64BitMask adds bits 1
  // and 2.
  EXPECT_EQ(lp64, 6);
  EXPECT_FALSE(is_lp64(P::Win64));
  EXPECT_EQ(parse_framework_type("DOTNET"), FrameworkType::DotNet);
  EXPECT_EQ(parse_framework_type("vcl"), FrameworkType::VCL);
  // A text one character longer than a known name must fail, and so must one that is cut short.
  EXPECT_EQ(parse_framework_type("vcl2"), std::nullopt);
  EXPECT_EQ(parse_framework_type("dotne"), std::nullopt);
}

}  // namespace
}  // namespace korvex::options
