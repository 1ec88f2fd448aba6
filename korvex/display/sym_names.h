#pragma once
// The pieces a symbol's displayed declaration is built from: the kind
// keyword, the name, the type-parameter list and the qualification by
// containers. Writers append to a string, which cannot fail.

#include <string>
#include <string_view>

#include "korvex/types/db.h"

namespace korvex::display {

using types::Db;
using types::Sym;

// The keyword of the symbol's kind followed by one space ("class function ").
void display_sym_kind_keyword(Db& db, Sym sym, std::string& out);
// The display name: class constructors and destructors without their final
// "@", class operators under their declared operator names.
void write_sym_name(Db& db, Sym sym, std::string& out);
// Nothing when the symbol has no type-parameter list; otherwise `open`, the
// stored names separated by "," and `close` (an empty list writes both).
void write_type_params(Db& db, Sym sym, std::string& out, std::string_view open, std::string_view close);
// The type-parameter list as a declaration writes it, with each
// parameter's constraints: "<T: class, constructor; U>" (parameters of
// equal constraints share a group, groups are separated by "; ").
void write_constrained_type_params(Db& db, Sym sym, std::string& out);
// write_sym_name, then the type parameters in "<" and ">".
void write_generic_name(Db& db, Sym sym, std::string& out);
// The containers of a symbol, outermost first, each with its type
// parameters and followed by "."; a routine does not qualify what it
// declares; the unit name only when `with_unit_names` is set.
void write_qualified_generic_name(Db& db, Sym sym, std::string& out, bool with_unit_names);

}  // namespace korvex::display
