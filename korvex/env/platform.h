#pragma once
// The target platforms and which releases can target them: typed names
// for korvex/targets' platform bytes and its one support table.

#include <cstdint>
#include <string_view>

#include "korvex/env/compiler_version.h"
#include "korvex/targets/targets.h"

namespace korvex::env {

enum class Platform : uint8_t {
  Win32,
  Win64,
  Win64x,
  OSX32,
  OSX64,
  OSXArm64,
  iOSDevice32,
  iOSDevice64,
  iOSSimulator32,
  iOSSimulatorArm64,
  Android32,
  Android64,
  Linux64,
};

inline constexpr size_t kPlatformCount = targets::kPlatformCount;

// "Win64x": the printed form in error texts.
std::string_view variant_name(Platform p);

bool compiler_supports_platform(CompilerVersion v, Platform p);

}  // namespace korvex::env
