#pragma once
// Shared by the fuzz targets: the input as text, split into the files of one
// case, and logging turned off (warnings about bad input are expected and
// would only slow the run down).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/log/log.h"

namespace fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Files of one case are separated by a line holding "=====" (the seed
// generator writes them that way); missing parts are empty.
inline std::vector<std::string_view> split_parts(std::string_view text, size_t count) {
  constexpr std::string_view kSeparator = "\n=====\n";
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t at = text.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(text);
  parts.resize(count);
  return parts;
}

// The first `count` - 1 lines of `text` and the rest; missing ones are empty.
inline std::vector<std::string_view> split_lines(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  while (lines.size() + 1 < count) {
    const size_t at = text.find('\n');
    if (at == std::string_view::npos) break;
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  lines.push_back(text);
  lines.resize(count);
  return lines;
}

inline void quiet() {
  static const bool done = [] {
    support::log::set_level(support::log::Level::Off);
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
