/*
 * Maps platforms to names and back through one table indexed by the enum's value. kNames must
 * therefore keep the enumerators' order and count: entry 1, "Win64", stands for Platform::Win64,
 * which has value 1.
 */
#include "korvex/msbuild/platform.h"

#include <array>

#include "support/core/name_hash.h"

namespace korvex::msbuild {
namespace {

constexpr std::array<std::string_view, 13> kNames = {
    "Win32", "Win64", "Win64x", "OSX32", "OSX64", "OSXArm64", "iOSDevice32", "iOSDevice64",
    "iOSSimulator32", "iOSSimulatorArm64", "Android32", "Android64", "Linux64",
};

}  // namespace

std::string_view platform_name(Platform platform) { return kNames[static_cast<size_t>(platform)]; }

std::optional<Platform> platform_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (support::names_equal(kNames[i], name)) return static_cast<Platform>(i);
  return std::nullopt;
}

}  // namespace korvex::msbuild
