#pragma once
// An element id (a declaration's documentation id without its kind prefix)
// looked up among the declarations of one unit, letter case included.

#include <string_view>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/types/ids.h"

namespace lumenar::editor {

// 0 when the unit declares no element of that id.
korvex::types::Sym find_element(korvex::db::RootDatabase& db, korvex::db::Unit unit, std::string_view element_id);

}  // namespace lumenar::editor
