#pragma once
// The documentation kind of a symbol and the file stem of its topic.

#include <string>

#include "korvex/analysis/doc_kind.h"
#include "korvex/db/types_db.h"
#include "korvex/types/ids.h"

namespace korvex::analysis {

// By the symbol's kind and, for types, methods, constants and units, by
// what it declares. Event is never given; a main unit gives Application,
// Library or Package, any other unit Unit.
DocKind sym_doc_kind(db::TypesDb& db, types::Sym sym);

// The signature key (display name, "-" and the generic arity, the id's
// parameter list) with "<" and ">" as "(" and ")" and spaces removed;
// nothing else changes.
std::string sym_file_stem(types::Db& db, types::Sym sym);

}  // namespace korvex::analysis
