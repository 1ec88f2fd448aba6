#pragma once
// Facts of a compiler version and a target platform that the analysis asks
// for beyond the release table of korvex/env: names as the language server
// and the debug output spell them, the reference-counting compilers, the
// Unicode compilers, the 64-bit masks and the project frameworks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"

namespace korvex::options {

using env::CompilerVersion;
using env::Platform;

// The byte that stands for "no version" where an optional version is stored.
inline constexpr uint8_t kNoVersion = 22;
// The byte that stands for "no platform".
inline constexpr uint8_t kNoPlatform = 13;

// "10.4"
std::string_view short_name(CompilerVersion v);
// "Delphi 10.4"
std::string display_name(CompilerVersion v);
// "Delphi104"
std::string_view version_variant_name(CompilerVersion v);

// Exact, case-sensitive match of the whole text against the short names.
std::optional<CompilerVersion> from_short_name(std::string_view text);
constexpr CompilerVersion default_version() { return CompilerVersion::Delphi12; }

// The compilers with automatic reference counting of objects.
bool version_has_feature(CompilerVersion v, Platform p);
// Delphi 2009 and later: the Unicode compilers.
constexpr bool kind_at_least_4(CompilerVersion v) { return static_cast<uint8_t>(v) >= 4; }

// "Win64x"
std::string_view platform_name(Platform p);
// The platform whose name equals the text ignoring ASCII case.
std::optional<Platform> platform_from_name(std::string_view text);
// Bit masks over the platform values.
inline constexpr uint16_t k64BitMask = 0x1AB6;
inline constexpr uint16_t kLp64Mask = 0x1AB0;
constexpr bool is_64bit(Platform p) { return (k64BitMask >> static_cast<uint8_t>(p)) & 1u; }
constexpr bool is_lp64(Platform p) { return (kLp64Mask >> static_cast<uint8_t>(p)) & 1u; }

enum class FrameworkType : uint8_t { None = 0, VCL = 1, FMX = 2, FMI = 3, DotNet = 4 };
inline constexpr uint8_t kUnknownFramework = 5;

// "none", "vcl", "fmx", "fmi", "dotnet" ignoring ASCII case; none otherwise
// (callers use FrameworkType::None then).
std::optional<FrameworkType> parse_framework_type(std::string_view text);
std::string_view framework_name(FrameworkType f);

}  // namespace korvex::options
