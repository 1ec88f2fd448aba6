/*
 * Answers which compiler versions build for which platform, and which of those count references,
 * from one constexpr row per platform. A platform byte picks its row by index and a version byte
 * is tested against that row's inclusive ranges.
 */
#include "korvex/targets/targets.h"

#include <array>

namespace korvex::targets {
namespace {

// Version bytes, inclusive; first > last is the empty range.
struct Range {
  uint8_t first;
  uint8_t last;
  constexpr bool contains(uint8_t v) const { return v >= first && v <= last; }
};
constexpr Range kNoRange{1, 0};

struct Row {
  std::string_view name;
  Range supported;
  Range refcounted;
};

// Row order is the platform byte: version 17 on Android64 (row 11) is in both ranges, version 18
// only in the supported one.
constexpr std::array<Row, kPlatformCount> kRows{{
    {"Win32", {0, 21}, kNoRange},
    {"Win64", {7, 21}, kNoRange},
    {"Win64x", {20, 21}, kNoRange},
    {"OSX32", {7, 17}, kNoRange},
    {"OSX64", {17, 21}, kNoRange},
    {"OSXArm64", {19, 21}, kNoRange},
    {"iOSDevice32", {8, 17}, {8, 17}},
    {"iOSDevice64", {13, 21}, {13, 17}},
    {"iOSSimulator32", {8, 17}, {8, 17}},
    {"iOSSimulatorArm64", {19, 21}, kNoRange},
    {"Android32", {10, 21}, {10, 17}},
    {"Android64", {17, 21}, {17, 17}},
    {"Linux64", {16, 21}, {16, 16}},
}};

static_assert(kRows[platform_id::Linux64].name == "Linux64");
// Ranges are contiguous, so testing both ends is enough; empty ones are skipped.
static_assert([] {
  for (const Row& r : kRows)
    if (r.refcounted.first <= r.refcounted.last &&
        !(r.supported.contains(r.refcounted.first) && r.supported.contains(r.refcounted.last)))
      return false;
  return true;
}(), "a reference-counting compiler must support its platform");

// Must hold before kRows[p] is read; the callers' && stops there.
constexpr bool in_table(uint8_t v, uint8_t p) { return v < kCompilerVersionCount && p < kPlatformCount; }

}  // namespace

std::string_view platform_name(uint8_t p) { return p < kPlatformCount ? kRows[p].name : std::string_view(); }

bool compiler_supports_platform(uint8_t v, uint8_t p) { return in_table(v, p) && kRows[p].supported.contains(v); }

bool version_has_feature(uint8_t v, uint8_t p) { return in_table(v, p) && kRows[p].refcounted.contains(v); }

}  // namespace korvex::targets
