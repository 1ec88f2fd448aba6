/*
 * Serves the Legacy theme's files from byte ranges linked into the program, each marked by a begin
 * and an end symbol. Lookups by name go through a map made from `kLegacyAssets`, while the
 * templates and the navigation page are read straight from their own symbols. The views point at
 * static data, so they stay valid for the whole run.
 */
#include "lumenar/render/legacy_assets.h"

#include <algorithm>
#include <map>
#include <string>

extern "C" {
extern const char lumenar_legacy_index_html[];
extern const char lumenar_legacy_index_html_end[];
extern const char lumenar_legacy_header_script[];
extern const char lumenar_legacy_header_script_end[];
extern const char lumenar_legacy_toc_html[];
extern const char lumenar_legacy_toc_html_end[];
}

namespace lumenar::render {

namespace {

// The size is end minus begin, so zero bytes inside a file are kept and no terminator is needed.
std::string_view legacy_span_of(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Built on first use and never freed; if a name came twice, `emplace` would keep the first.
const std::map<std::string_view, std::string_view, std::less<>>& by_name() {
  static const auto* table = [] {
    auto* t = new std::map<std::string_view, std::string_view, std::less<>>();
    for (const LegacyAssetEntry& e : kLegacyAssets) t->emplace(e.name, legacy_span_of(e.begin, e.end));
    return t;
  }();
  return *table;
}

}  // namespace

std::optional<std::string_view> legacy_asset(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto& table = by_name();
  const auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string_view legacy_index_template() { return legacy_span_of(lumenar_legacy_index_html, lumenar_legacy_index_html_end); }
std::string_view legacy_header_script_template() {
  return legacy_span_of(lumenar_legacy_header_script, lumenar_legacy_header_script_end);
}
std::string_view legacy_toc_page() { return legacy_span_of(lumenar_legacy_toc_html, lumenar_legacy_toc_html_end); }

}  // namespace lumenar::render
