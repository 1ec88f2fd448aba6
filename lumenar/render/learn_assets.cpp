/*
 * Serves files embedded in the program as views straight onto their bytes, so nothing is copied
 * and a returned view stays valid for the whole run.
 */
#include "lumenar/render/learn_assets.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

// Bytes placed in the program by learn_assets_data.S.
extern "C" {
extern const char lumenar_learn_css[];
extern const char lumenar_learn_css_end[];
extern const char lumenar_learn_js[];
extern const char lumenar_learn_js_end[];
extern const char lumenar_learn_licenses[];
extern const char lumenar_learn_licenses_end[];
}

namespace lumenar::render {

namespace {

// The length is the distance between the two labels, so both must bound the same block; no
// terminating zero is needed.
std::string_view span_of(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Sorted by name.
const std::array<std::pair<std::string_view, std::string_view>, 2>& assets() {
  // The binary search in learn_asset relies on this order, so a new entry must go in at its
  // byte-order place.
  static const std::array<std::pair<std::string_view, std::string_view>, 2> table = {{
      {"css/learn.css", span_of(lumenar_learn_css, lumenar_learn_css_end)},
      {"js/index-learn.js", span_of(lumenar_learn_js, lumenar_learn_js_end)},
  }};
  return table;
}

}  // namespace

std::optional<std::string_view> learn_asset(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto& table = assets();
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  // The search yields the first name not below the key: "css/a.css" lands on "css/learn.css",
  // hence the equality test.
  if (it == table.end() || it->first != key) return std::nullopt;
  return it->second;
}

std::string_view third_party_licenses() { return span_of(lumenar_learn_licenses, lumenar_learn_licenses_end); }

}  // namespace lumenar::render
