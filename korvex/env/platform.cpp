/*
 * Casts the platform enum to the byte that indexes the support table in targets, so names and
 * release support are looked up there and no second copy is kept here.
 */
#include "korvex/env/platform.h"

namespace korvex::env {
namespace {

constexpr uint8_t byte(Platform p) { return static_cast<uint8_t>(p); }

// The enumerators are the table's bytes; a reordering on either side breaks the build.
namespace id = targets::platform_id;
// The last term ties the enum's length to the table: a platform appended there raises
// kPlatformCount, and the build stops until an enumerator follows Linux64.
static_assert(byte(Platform::Win32) == id::Win32 && byte(Platform::Win64) == id::Win64 &&
              byte(Platform::Win64x) == id::Win64x && byte(Platform::OSX32) == id::OSX32 &&
              byte(Platform::OSX64) == id::OSX64 && byte(Platform::OSXArm64) == id::OSXArm64 &&
              byte(Platform::iOSDevice32) == id::iOSDevice32 && byte(Platform::iOSDevice64) == id::iOSDevice64 &&
              byte(Platform::iOSSimulator32) == id::iOSSimulator32 &&
              byte(Platform::iOSSimulatorArm64) == id::iOSSimulatorArm64 &&
              byte(Platform::Android32) == id::Android32 && byte(Platform::Android64) == id::Android64 &&
              byte(Platform::Linux64) == id::Linux64 && byte(Platform::Linux64) + 1 == kPlatformCount);

}  // namespace

std::string_view variant_name(Platform p) { return targets::platform_name(byte(p)); }

bool compiler_supports_platform(CompilerVersion v, Platform p) {
  // The table takes plain numbers, so the release goes in as its index and the platform as its
  // byte.
  return targets::compiler_supports_platform(index_of(v), byte(p));
}

}  // namespace korvex::env
