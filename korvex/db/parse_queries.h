#pragma once
// The parse queries. `unit` parses a unit's head (for a unit, up to its
// `implementation`) and keeps the end state in `parse_state`; `unit_module`
// resumes from it and parses the rest into the implementation unit, so a
// unit only used by others costs a head parse. Each creates its records and
// assigns their dependent queries in the same run. A parse that stops at
// the code-insight cursor unwinds with a KibitzResult (front_end.h); only
// cursor_parse parses in code-insight mode.

#include <optional>

#include "korvex/db/front_end.h"
#include "korvex/db/root_database.h"
#include "korvex/db/unit_record.h"
#include "korvex/syntax/syntax_tree.h"
#include "korvex/types/db.h"

namespace korvex::db {

// unit: the declared in unit_record.h as unit_of(db, info).

// unit_module: the implementation part of a unit (parsed on first use).
UnitModule module_of(RootDatabase& db, Unit unit);
// unit_module of the unit of a key.
UnitModule unit_module_of(RootDatabase& db, UnitInfo info);
// The module of the unit a document of the project stands for.
UnitModule resolve_project_unit(RootDatabase& db, Project project, SourceFile file);

// cursor_parse: the unit parsed again up to the code-insight cursor, kept
// apart from `unit` and `unit_module` so that a request leaves their records
// (and everything analysed from them) valid. Throws the KibitzResult at the
// cursor. A cursor past the head resumes the ordinary head; one in the head
// parses a head of its own first. Returns the parsed module when the cursor
// was never reached, none when the cursor is not on this unit.
UnitModule cursor_parse(RootDatabase& db, UnitInfo info);

// parse_state: assigned by `unit`; read before that it aborts with "Parse
// state unspecified for the unit '{}'".
const ParseOutput& parse_state(RootDatabase& db, Unit unit);
// syntax_tree: assigned by unit_module; present only for open files.
const std::optional<syntax::SyntaxTree>& syntax_tree(RootDatabase& db, UnitModule module);

// Unit_ty: assigned by the parse ("Expect ty for unit {}" before).
types::Ty unit_ty(RootDatabase& db, Unit unit);
void specify_unit_ty(RootDatabase& db, Unit unit, types::Ty ty);
// Unit_special_types: the special system types of a System unit by index
// (0 where none was declared); assigned by its parse.
const types::SpecialTypes& unit_special_types(RootDatabase& db, Unit unit);
void specify_unit_special_types(RootDatabase& db, Unit unit, types::SpecialTypes types);

// The names of the special system types, by index.
inline constexpr std::string_view kSpecialTypeNames[9] = {"TGuid",      "TMethod",   "TVarRec",
                                                           "TVarData",   "TObject",   "IInterface",
                                                           "IDispatch", "TClassHelperBase", "TCustomAttribute"};

// "ProjectInfo { required: [...], main_uses: {...} }"
std::string project_info_debug(const ProjectInfo& info);

}  // namespace korvex::db
