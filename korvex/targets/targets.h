#pragma once
// The compiler releases, the target platforms and which release builds for
// which platform: the one table behind the lexer's predefined symbols and
// korvex/env's installation checks. Both are bytes in option order: versions
// 0 (Delphi7) to 21 (Delphi13), platforms 0 (Win32) to 12 (Linux64);
// korvex/env's `CompilerVersion` and `Platform` give them names.

#include <cstdint>
#include <string_view>

namespace korvex::targets {

inline constexpr uint8_t kCompilerVersionCount = 22;
inline constexpr uint8_t kPlatformCount = 13;

// Platform bytes, in option order.
namespace platform_id {
inline constexpr uint8_t Win32 = 0, Win64 = 1, Win64x = 2, OSX32 = 3, OSX64 = 4, OSXArm64 = 5,
                         iOSDevice32 = 6, iOSDevice64 = 7, iOSSimulator32 = 8,
                         iOSSimulatorArm64 = 9, Android32 = 10, Android64 = 11, Linux64 = 12;
}

// "Win64x": the printed form in option texts and error messages; empty for a
// byte out of range.
std::string_view platform_name(uint8_t platform);

// False when either byte is out of range.
bool compiler_supports_platform(uint8_t version, uint8_t platform);
// The automatic-reference-counting compilers (a subset of the supported pairs).
bool version_has_feature(uint8_t version, uint8_t platform);

}  // namespace korvex::targets
