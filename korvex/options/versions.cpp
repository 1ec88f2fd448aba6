/*
 * Answers name and feature questions about versions, platforms and frameworks. Version questions
 * go to the env and targets tables, while the two lookups that ignore case scan a list of names
 * and turn the index found into the enum value.
 */
#include "korvex/options/versions.h"

#include <array>

#include "korvex/targets/targets.h"
#include "support/core/name_hash.h"

namespace korvex::options {

std::string_view short_name(CompilerVersion v) { return env::name(v); }

std::string display_name(CompilerVersion v) {
  std::string out = "Delphi ";
  out += env::name(v);
  return out;
}

std::string_view version_variant_name(CompilerVersion v) { return env::variant_name(v); }

std::optional<CompilerVersion> from_short_name(std::string_view text) { return env::compiler_version_from_name(text); }

bool version_has_feature(CompilerVersion v, Platform p) {
  return targets::version_has_feature(static_cast<uint8_t>(v), static_cast<uint8_t>(p));
}

std::string_view platform_name(Platform p) { return env::variant_name(p); }

std::optional<Platform> platform_from_name(std::string_view text) {
  for (size_t i = 0; i < env::kPlatformCount; ++i) {
    // The cast relies on platform values that run from 0 without gaps.
    auto p = static_cast<Platform>(i);
    if (support::names_equal(env::variant_name(p), text)) return p;
  }
  return std::nullopt;
}

namespace {
// The order must follow FrameworkType, since the index is cast to it: "vcl" is found at 1, which
// is VCL.
constexpr std::array<std::string_view, 5> kFrameworks{"None", "VCL", "FMX", "FMI", "DotNet"};
}

std::optional<FrameworkType> parse_framework_type(std::string_view text) {
  for (size_t i = 0; i < kFrameworks.size(); ++i)
    if (support::names_equal(kFrameworks[i], text)) return static_cast<FrameworkType>(i);
  return std::nullopt;
}

// f is used as an index without a check, so it must be one of the five enumerators.
std::string_view framework_name(FrameworkType f) { return kFrameworks[static_cast<size_t>(f)]; }

}  // namespace korvex::options
