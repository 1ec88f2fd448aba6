#pragma once
// Target platforms a project can be evaluated for, in their fixed order.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex::msbuild {

enum class Platform : uint8_t {
  Win32, Win64, Win64x, OSX32, OSX64, OSXArm64, iOSDevice32, iOSDevice64,
  iOSSimulator32, iOSSimulatorArm64, Android32, Android64, Linux64,
};

std::string_view platform_name(Platform platform);
// The platform whose name equals `name` ignoring ASCII case.
std::optional<Platform> platform_from_name(std::string_view name);

}  // namespace korvex::msbuild
