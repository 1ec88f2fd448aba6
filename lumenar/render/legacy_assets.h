#pragma once
// The Legacy theme's stored files (173, in the order they are written), its
// two page templates and its navigation page, all built into the program.

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumenar::render {

struct LegacyAssetEntry {
  std::string_view name;
  const char* begin;
  const char* end;
};

inline constexpr std::size_t kLegacyAssetCount = 173;
extern const LegacyAssetEntry kLegacyAssets[kLegacyAssetCount];

// By relative name; a backslash counts as "/", case counts.
std::optional<std::string_view> legacy_asset(std::string_view name);

std::string_view legacy_index_template();          // "index.html"
std::string_view legacy_header_script_template();  // "header_script.hbs"
std::string_view legacy_toc_page();                // "toc.html", written as stored

}  // namespace lumenar::render
