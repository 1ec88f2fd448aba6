#pragma once
// Cross-references of documentation comments: a parsed cref resolved to the
// symbol it names, as seen from the documented symbol. Two resolvers are
// tried in a fixed order; neither reports anything, an unresolved cref is
// simply none. Overloads are not told apart by a cref's signature: the
// table's symbol for the name (the overload declared last) is the answer.

#include <cstddef>

#include "korvex/sema/unit_services.h"
#include "korvex/types/db.h"
#include "korvex/xmldoc/cref.h"

namespace korvex::sema {

// Resolves in the scopes around `sym` (a symbol of `unit`), or in the one
// unit the cref's unit qualifier names.
types::Sym resolve_cref(types::Db& db, UnitServices& units, types::Unit unit, types::Sym sym,
                        const xmldoc::Cref& cref);

// A unit's name is the name of its files (its source, its compiled unit):
// no longer than a file system's 255 characters, 3 bytes each at most.
inline constexpr size_t kMaxUnitNameBytes = 255 * 3;

// Reads the cref's leading names as a unit name (longest first, none longer
// than kMaxUnitNameBytes), found in
// `package` or anywhere in the project group, and the rest as members read
// from member tables only.
types::Sym resolve_cref_unit(types::Db& db, UnitServices& units, Package package, const xmldoc::Cref& cref);

// Both resolvers in their order, for a cref in the comment of `sym`; none
// when `sym` belongs to no unit.
types::Sym resolve_doc_cref(types::Db& db, UnitServices& units, types::Sym sym, const xmldoc::Cref& cref);

}  // namespace korvex::sema
