#pragma once
// Types and declarations as Object Pascal-like text: a named type by its
// name and type arguments, an anonymous type by its structure, and the
// detail that follows a symbol's name in a declaration. Hover texts,
// outlines, documentation pages and the parameter types of documentation
// ids all come from here, so ids stay stable between the documentation
// build and the language server.
//
// A record that breaks the analyser's invariants (a method reference whose
// "Invoke" is not procedural, a parameter without a type, a type-argument
// offset beyond the list) panics.

#include <string>

#include "korvex/types/db.h"

namespace korvex::display {

using types::Db;
using types::ProcDef;
using types::Sym;
using types::Ty;
using types::TypeArgs;

// write_named_ty when the type has a declaring symbol, write_anonymous_ty
// otherwise; nothing for 0.
void display_ty(Db& db, Ty ty, std::string& out);
// The declaring symbol's name and the type's own type arguments (those from
// the definition's type_arg_offset on).
void write_named_ty(Db& db, Sym sym, Ty ty, std::string& out);
// The type's structure ("set of ...", "array[...] of ...", "class(...)").
void write_anonymous_ty(Db& db, Ty ty, std::string& out);
// "function"/"procedure" with `keyword`, the parameters in "(" ")" ("[" "]"
// when `ty` is declared by a property) and ": " + result. Parameter and
// result types are instantiated with `args` unless it is 0.
void write_proc_signature(Db& db, Ty ty, ProcDef def, TypeArgs args, bool keyword, std::string& out);
// The detail that follows the symbol's name: ": " + type, " = " + value,
// a signature, " = " + the structure of a declared type, ... With
// `accessors`, a property's type and its read and write accessors follow.
void write_sym_declaration(Db& db, Sym sym, Ty detail, std::string& out, bool accessors = false);

}  // namespace korvex::display
