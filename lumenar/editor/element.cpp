/*
 * Resolves an element id to its symbol by interning the text and probing the unit's map with the
 * resulting key, so matching is exact.
 */
#include "lumenar/editor/element.h"

#include "korvex/db/queries.h"

namespace lumenar::editor {

korvex::types::Sym find_element(korvex::db::RootDatabase& db, korvex::db::Unit unit, std::string_view element_id) {
  const korvex::types::SymKey key = db.intern_sym_key(wisp::WispText(element_id));
  const korvex::db::IdMap& map = korvex::db::fetch_Unit_sym_key_map(db, unit);
  auto it = map.find(key.value);
  return it == map.end() ? korvex::types::Sym() : korvex::types::Sym(it->second);
}

}  // namespace lumenar::editor
