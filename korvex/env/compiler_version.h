#pragma once
// The supported Delphi IDE releases and their fixed facts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "korvex/targets/targets.h"

namespace korvex::env {

enum class CompilerVersion : uint8_t {
  Delphi7,
  Delphi2005,
  Delphi2006,
  Delphi2007,
  Delphi2009,
  Delphi2010,
  DelphiXE,
  DelphiXE2,
  DelphiXE3,
  DelphiXE4,
  DelphiXE5,
  DelphiXE6,
  DelphiXE7,
  DelphiXE8,
  Delphi10,
  Delphi101,
  Delphi102,
  Delphi103,
  Delphi104,
  Delphi11,
  Delphi12,
  Delphi13,
};

// The version bytes of korvex/targets, one enumerator each.
inline constexpr size_t kCompilerVersionCount = targets::kCompilerVersionCount;
static_assert(static_cast<size_t>(CompilerVersion::Delphi13) + 1 == kCompilerVersionCount);
inline constexpr CompilerVersion kDefaultCompilerVersion = CompilerVersion::Delphi12;

constexpr uint8_t index_of(CompilerVersion v) { return static_cast<uint8_t>(v); }

// "Delphi104": the printed form in error texts.
std::string_view variant_name(CompilerVersion v);
// "10.4": the display name used in toolchain ids and labels.
std::string_view name(CompilerVersion v);
// The CompilerVersion constant (Delphi2007 is 18.5).
double ver_number(CompilerVersion v);
// The IDE product number; none for Delphi7.
std::optional<uint32_t> bds_version(CompilerVersion v);
// Registry vendor ("Borland", "CodeGear", "Embarcadero"), key number
// ("23.0") and default product key ("Delphi" for Delphi7, else "BDS").
std::string_view vendor_key(CompilerVersion v);
std::string_view key_number(CompilerVersion v);
std::string_view default_product(CompilerVersion v);

// The version whose display name equals `text` exactly, letter case included.
std::optional<CompilerVersion> compiler_version_from_name(std::string_view text);

}  // namespace korvex::env
