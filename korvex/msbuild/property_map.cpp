/*
 * Stores evaluated properties under names that ignore letter case, and hands them on in two steps:
 * first into a plain text map, where spellings differing in case are separate keys, then into the
 * stored configuration map, which joins them again.
 */
#include "korvex/msbuild/property_map.h"

namespace korvex::msbuild {

void PropertyMap::insert(std::string_view name, std::string value) {
  // The lookup and the append share this hash, so a new name is hashed once.
  const uint64_t hash = support::NameHash{}(name);
  if (auto i = entries_.find_hashed(hash, [&](const std::string& k) { return support::names_equal(k, name); })) {
    entries_[*i].value = std::move(value);
    return;
  }
  entries_.push_hashed(hash, std::string(name), std::move(value));
}

std::string_view PropertyMap::value_or_empty(std::string_view name) const {
  const std::string* v = entries_.find(name);
  return v ? std::string_view(*v) : std::string_view();
}

void extend_property_map(PropertyMap&& map, TextMap& out) {
  auto entries = std::move(map).take();
  out.reserve(out.size() + entries.size());
  for (auto& e : entries) out.insert_or_assign(std::move(e.key), std::move(e.value));
}

ConfigProperties collect_property_map(TextMap&& map) {
  ConfigProperties props;
  props.reserve(map.size());
  for (auto& [name, value] : map) props.insert_or_assign(name, std::move(value));
  return props;
}

}  // namespace korvex::msbuild
