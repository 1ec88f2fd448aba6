#pragma once
// The text forms that name a symbol outside the database, built only from
// stored names, the parent chain, generic arity and, for routines, the
// parameter types (written by display_ty), so that they stay stable between
// the documentation build and the language server:
// - documentation id: kind prefix ("T:", "M:", "P:", "F:", "N:" or none)
//   and the path, e.g. "T:Generics.Collections.TList`1";
// - element id: the path alone (interned as a SymKey, see sym_key_map.h);
// - unique key: the parent's key, "|" after a unit and "." otherwise, type
//   parameters in braces, e.g. "U1|TBox{T}.Add(TBar)";
// - file-stem signature: display name, "-" arity, parameter list.
// Writers append to a string, which cannot fail.

#include <string>
#include <string_view>

#include "korvex/types/db.h"

namespace korvex::display {

using types::Db;
using types::Sym;

// "T:", "M:", "P:", "F:", "N:", or the empty text for Param, Label, Error.
std::string_view documentation_id_prefix(Db& db, Sym sym);

// Parent part, name part and (for overloads and class operators) the
// parameter list: the element id.
void write_documentation_id_path(Db& db, Sym sym, std::string& out);
// Each parent, outermost first, by its name part and ".".
void write_documentation_id_parents(Db& db, Sym sym, std::string& out);
// The path without the parents: the name part and, for overloads and class
// operators, the parameter list.
void write_documentation_id_leaf(Db& db, Sym sym, std::string& out);
// The stored name, then "`" (types) or "``" (others) and the arity when the
// symbol has type parameters.
void write_documentation_id_name(Db& db, Sym sym, std::string& out);
// "(" the parameter types separated by "," ")" ("Void" for an untyped one),
// and "~" with the result type for the conversion operators. Nothing when
// the symbol's type is not procedural.
void write_documentation_id_params(Db& db, Sym sym, std::string& out);

// Prefix and path.
void write_documentation_id(Db& db, Sym sym, std::string& out);
std::string documentation_id(Db& db, Sym sym);
std::string element_id(Db& db, Sym sym);

// The unique key before "<" and ">" become braces.
void write_sym_unique_key(Db& db, Sym sym, std::string& out);
std::string unique_key(Db& db, Sym sym);

// The part of a symbol's text that names its topic file.
void display_sym_signature_key(Db& db, Sym sym, std::string& out);

// A display value for fmt ("{}" writes the documentation id).
struct DocumentationId {
  Db* db = nullptr;
  Sym sym;
};
inline DocumentationId documentation_id_of(Db& db, Sym sym) { return DocumentationId{&db, sym}; }

}  // namespace korvex::display
