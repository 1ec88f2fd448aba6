#pragma once
// Property maps of an evaluated project file. Property names compare
// ignoring ASCII case (A-Z only), like every other name table.

#include <string>
#include <string_view>
#include <unordered_map>

#include "support/core/index_map.h"
#include "support/core/name_hash.h"

namespace korvex::msbuild {

// Insertion-ordered map from property name to value. Re-inserting a name in
// any letter case replaces the value; the entry keeps its position and the
// name text it was first inserted with.
class PropertyMap {
 public:
  using Entries = support::IndexMap<std::string, std::string, support::NameHash, support::NameEq>;

  void insert(std::string_view name, std::string value);
  const std::string* get(std::string_view name) const { return entries_.find(name); }
  // Absent properties read as the empty text.
  std::string_view value_or_empty(std::string_view name) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void reserve(size_t n) { entries_.reserve(n); }

  // Consumes the map (for handing the entries on without copies).
  Entries take() && { return std::move(entries_); }

 private:
  Entries entries_;
};

// Plain text-to-text map, the hand-over form between evaluation and the
// stored configuration.
using TextMap = std::unordered_map<std::string, std::string>;

// The `properties` of a build configuration: names ignore ASCII case,
// order is not kept.
using ConfigProperties = std::unordered_map<std::string, std::string, support::NameHash, support::NameEq>;

// Moves every entry of an evaluated map into `out`, name text by name text.
void extend_property_map(PropertyMap&& map, TextMap& out);

// Builds the configuration map; a later pair of the same name (ignoring
// ASCII case) replaces the value.
ConfigProperties collect_property_map(TextMap&& map);

}  // namespace korvex::msbuild
