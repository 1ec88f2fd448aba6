/*
 * Builds symbols and types by hand, with no source text to parse, so that expression typing and
 * overload choice can be run on them directly. The constructor registers the built-in types in the
 * System unit and keeps the same slots in `b`, from which the literal builders draw. Routines and
 * variables are declared in `unit`, and a Sema made by `sema()` looks them up there by name.
 * Procedure types come in two forms: with a declaring symbol for a routine, without one for an
 * anonymous type.
 */
#pragma once
// A world whose System unit has its built-in types, and a unit "Main" that
// uses it: the setting of the expression and overload tests.

#include <string>
#include <vector>

#include "korvex/sema/builtins.h"
#include "korvex/sema/expr_typing.h"
#include "korvex/sema/tests/driver.h"

namespace korvex::sema::testing {

struct ExprWorld {
  World w;
  BuiltinTypes b;
  types::Unit unit = w.units.add_unit("Main");

  ExprWorld() {
    // Delphi 12 on Win32.
    b = register_builtins(w.db, 20, 0, w.units.unit_decl(w.system), w.units.unit_table(w.system));
    w.units.set_builtin_types(w.system, b);
  }
  Sema sema() {
    Sema s = w.sema_for(unit);
    s.use_implicit_units();
    return s;
  }
  Ty slot(BuiltinSlot s) const { return b[s]; }

  ExprInfo lit(LiteralKind k, std::string_view text) { return literal_desc(b, k, text); }
  ExprInfo num(std::string_view text) { return lit(LiteralKind::Integer, text); }

  Sym param(const std::string& name, Ty ty) { return w.sym(name, types::sym_kind::Param{}, ty); }
  // A routine of `unit` whose symbol is declared under `name`; with
  // `overload` it joins the chain of the name (the newest first).
  Sym routine(const std::string& name, std::vector<Ty> params, Ty result, bool overload = false,
              Ty container = {}) {
    // Read before the insert below, which puts the new symbol under the same key. With no earlier
    // symbol of the name, `head` is null and ends the chain; a second overload links to the first.
    Sym head = w.units.unit_table(unit).lookup(name, 0);
    Sym s = w.sym(name,
                  types::sym_kind::Method{result ? types::MethodKind::Function : types::MethodKind::Procedure,
                                          overload ? head : Sym()},
                  Ty(), w.units.unit_decl(unit), overload ? types::sym_flag::kOverload : 0);
    types::ProcDefData pd;
    for (size_t i = 0; i < params.size(); ++i) pd.params.push_back(param("p" + std::to_string(i), params[i]));
    pd.result = result;
    pd.arity = {static_cast<uint8_t>(params.size()), static_cast<uint8_t>(params.size())};
    types::ProcDef def = types::proc_def::create(w.db, std::move(pd));
    Ty t = types::ty::create(w.db, s, types::ty_data::Procedure{types::TypeArgs(), def},
                             container ? container : w.units.unit_ty(unit));
    // The procedure type names `s` as its declaring symbol, so the symbol is created without a
    // type and gets it only here.
    types::sym::set_ty(w.db, s, t);
    w.units.unit_table(unit).insert(types::NameKey{wisp::WispText(name), 0}, s);
    return s;
  }
  // An anonymous procedural type.
  Ty proc_type(std::vector<Ty> params, Ty result) {
    types::ProcDefData pd;
    for (size_t i = 0; i < params.size(); ++i) pd.params.push_back(param("q" + std::to_string(i), params[i]));
    pd.result = result;
    pd.arity = {static_cast<uint8_t>(params.size()), static_cast<uint8_t>(params.size())};
    return types::ty::create(w.db, Sym(), types::ty_data::Procedure{types::TypeArgs(), types::proc_def::create(w.db, std::move(pd))},
                             Ty());
  }
  Sym var(const std::string& name, Ty ty) { return w.global(unit, name, types::sym_kind::Var{}, ty); }
  // When name_expr gives nothing, the result is a default ExprInfo, so a test sees failure in its
  // fields.
  ExprInfo named(Sema& s, const std::string& name, Ty qualifier_ty = {}) {
    std::optional<ExprInfo> q;
    if (qualifier_ty) q = ExprInfo::typed(qualifier_ty);
    std::optional<ExprInfo> e = name_expr(s, q, DeclName{wisp::WispText(name)}, types::TypeArgs(), false, false, 1);
    return e ? *e : ExprInfo{};
  }
};

}  // namespace korvex::sema::testing
