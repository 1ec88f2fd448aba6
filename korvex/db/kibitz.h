#pragma once
// The code-insight cursor and the parse mode it switches one unit into.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/core.h>

#include "korvex/db/ids.h"

namespace korvex::db {

enum class KibitzMode : uint8_t {
  Hover = 0,
  Definition = 1,
  TypeDefinition = 2,
  Implementation = 3,
  TypeHierarchy = 4,
  Completion = 5,
  Signature = 6,
};
// The mode byte of an absent cursor.
inline constexpr uint8_t kNoKibitz = 7;

std::string_view kibitz_mode_name(KibitzMode m);

struct Kibitz {
  KibitzMode mode = KibitzMode::Hover;
  UnitInfo unit;
  source::FileOffset pos;
  friend bool operator==(const Kibitz&, const Kibitz&) = default;
};

// "Kibitz { mode: Hover, unit: UnitInfo(Id { value: 3 }), pos: FileOffset { file: ..., offset: 7 } }",
// "None" for no cursor.
std::string kibitz_debug(const std::optional<Kibitz>& k);

struct NormalParse {
  bool open = false;
  bool bodies = true;
  bool default_parse_flag = true;
  friend bool operator==(const NormalParse&, const NormalParse&) = default;
};
struct KibitzParse {
  KibitzMode mode = KibitzMode::Hover;
  source::FileOffset pos;
  friend bool operator==(const KibitzParse&, const KibitzParse&) = default;
};
// The value of unit_parse_mode; the alternative's index is the mode's tag.
using ParseMode = std::variant<NormalParse, KibitzParse>;

}  // namespace korvex::db
