/*
 * Renders the code-insight cursor and its mode as text for debug output.
 */
#include "korvex/db/kibitz.h"

#include <array>

#include <fmt/format.h>

#include "support/core/id_format.h"

namespace korvex::db {

std::string_view kibitz_mode_name(KibitzMode m) {
  static constexpr std::array<std::string_view, 7> kNames{
      "Hover", "Definition", "TypeDefinition", "Implementation", "TypeHierarchy", "Completion", "Signature"};
  // The table is indexed by enumerator value, so both must keep the same order; kNoKibitz (7) lies
  // one past the end and must not be passed.
  return kNames[static_cast<size_t>(m)];
}

std::string kibitz_debug(const std::optional<Kibitz>& k) {
  if (!k) return "None";
  return fmt::format("Kibitz {{ mode: {}, unit: UnitInfo({}), pos: FileOffset {{ file: SourceFile({}), offset: {} }} }}",
                     kibitz_mode_name(k->mode), k->unit, k->pos.file, k->pos.offset);
}

}  // namespace korvex::db
