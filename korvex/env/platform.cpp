#include "korvex/env/platform.h"

#include <array>

namespace korvex::env {
namespace {

struct Row {
  std::string_view variant;
  uint8_t from;  // CompilerVersion indexes, inclusive
  uint8_t to;
};

constexpr std::array<Row, kPlatformCount> kRows{{
    {"Win32", 0, 21},
    {"Win64", 7, 21},
    {"Win64x", 20, 21},
    {"OSX32", 7, 17},
    {"OSX64", 17, 21},
    {"OSXArm64", 19, 21},
    {"iOSDevice32", 8, 17},
    {"iOSDevice64", 13, 21},
    {"iOSSimulator32", 8, 17},
    {"iOSSimulatorArm64", 19, 21},
    {"Android32", 10, 21},
    {"Android64", 17, 21},
    {"Linux64", 16, 21},
}};

}  // namespace

std::string_view variant_name(Platform p) { return kRows[static_cast<size_t>(p)].variant; }

bool compiler_supports_platform(CompilerVersion v, Platform p) {
  const Row& r = kRows[static_cast<size_t>(p)];
  return index_of(v) >= r.from && index_of(v) <= r.to;
}

}  // namespace korvex::env
