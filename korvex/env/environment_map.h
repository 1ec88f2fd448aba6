#pragma once
// Environment variables by name (names compare ignoring ASCII case) and the
// expansion of $(NAME) references.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/core/index_map.h"
#include "support/core/name_hash.h"

namespace korvex::env {

class EnvironmentMap {
 public:
  using Map = support::IndexMap<std::string, std::string, support::NameHash, support::NameEq>;

  // Replaces the value of a present name; the stored name keeps the letters
  // of its first insertion.
  void insert(std::string_view name, std::string_view value) {
    map_.insert_or_assign(std::string(name), std::string(value));
  }
  const std::string* find(std::string_view name) const { return map_.find(name); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  auto begin() const { return map_.begin(); }  // entries with .key and .value
  auto end() const { return map_.end(); }

 private:
  Map map_;
};

// Replaces every $(NAME) (NAME: Unicode letters, marks, decimal digits,
// connector punctuation, "." and "-") by the map's value, or by nothing for
// an unknown name; values are not scanned again. A text without references
// comes back as it was given (moved, not copied).
std::string expand_variables(std::string text, const EnvironmentMap& map);
// The same, or none when the result would hold more than `max_chars`
// characters (code points); stops as soon as it would.
std::optional<std::string> expand_variables_bounded(std::string text, const EnvironmentMap& map, size_t max_chars);

// Whether a log may show the value of the variable `name` (ASCII case
// ignored): only the variables this system reads as settings (its own
// LUMENAR_* settings, the IDE's folder variables BDS*, APPDATA and the other
// settings-folder and search-path variables), and never a name that holds a
// word such as KEY or TOKEN. A log of a whole environment names every
// variable but leaves the other values out: the update client's key, tokens
// and passwords live there too, and logs end up attached to bug reports.
bool value_may_be_logged(std::string_view name);

// The longest value a Windows environment variable holds, in characters:
// longer values cannot come from a real toolchain, and values that double
// themselves would otherwise grow without end.
inline constexpr size_t kMaxVariableChars = 32'767;
// The number of characters (code points) of UTF-8 text; a stray byte counts as one.
size_t count_chars(std::string_view text);

}  // namespace korvex::env
