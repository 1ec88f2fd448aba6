/*
 * Builds one in-memory database in its constructor and keeps the handles of what it made, so that
 * a test can pick a symbol and check its text. The handles only mean something together with this
 * object's own m.db. Construction order matters: a type must exist before a signature uses it, and
 * same-named routines are chained in the order they are added. The two helpers read type
 * parameters and routine parameters back from the records.
 */
#pragma once
// The fixture model of the id tests: a generic collection unit and a unit
// U1 with overloads, class operators, generics and every symbol kind.

#include "korvex/display/tests/model.h"

namespace korvex::display::testing {

struct World {
  Model m;
  UnitDecl gc, u1;
  // Generics.Collections
  Ty tlist, tenumerator;
  Sym tlist_add;
  // U1
  Ty tbar, tbaz, tfoo, tbox, tcolor, integer, untyped;
  Sym map, add1, add2, add3, process, clear, implicit, addition, class_ctor, dup1, dup2, items, count, fcount;
  Sym box_add1, box_add2, max_count, var_x, tvar, rstr, label, error, ns, tint;

  World() {
    gc = m.unit("Generics.Collections");
    u1 = m.unit("U1");
    integer = m.make(ty_data::Ordinal{OrdRepr::I32, -2147483648LL, 2147483647, OrdinalKind::Integer, 0, EnumDef()});
    tint = m.alias(u1.sym, "Integer", integer);
    // The record is made without a symbol and gets the alias as its declaring symbol here. Without
    // this step display_ty would write the bounds -2147483648..2147483647 in place of Integer.
    m.db.modify_ty(integer).sym = tint;
    untyped = m.make(ty_data::Untyped{});

    tlist = m.cls(gc.sym, "TList", Ty(), {"T"});
    const Ty t = type_params_of(tlist)[0];
    tlist_add = m.method(m.sym_of(tlist), "Add", MethodKind::Function, {{"Value", t}}, integer);
    tenumerator = m.cls(m.sym_of(tlist), "TEnumerator");

    tbar = m.cls(u1.sym, "TBar");
    tbaz = m.object(u1.sym, "TBaz", ObjectKind::Record);
    tfoo = m.cls(u1.sym, "TFoo");
    const Sym foo = m.sym_of(tfoo);
    map = m.method(foo, "Map", MethodKind::Function, {{"A", tbar}}, Ty(), 0, {"U"});
    // Each later Add becomes the head in the table and links to the one before it, so the chain
    // runs add3, add2, add1, and add1 has no next overload.
    add1 = m.method(foo, "Add", MethodKind::Procedure, {{"A", tbar}}, Ty(), sym_flag::kOverload);
    add2 = m.method(foo, "Add", MethodKind::Procedure, {{"A", tbar}, {"B", tbaz, ParamModifier::Const}}, Ty(),
                    sym_flag::kOverload);
    add3 = m.method(foo, "Add", MethodKind::Procedure, {{"Buffer", untyped, ParamModifier::Var}}, Ty(),
                    sym_flag::kOverload);
    process = m.method(foo, "Process", MethodKind::Procedure, {{"A", tbar}});
    clear = m.method(foo, "Clear", MethodKind::Procedure, {}, Ty(), sym_flag::kOverload);
    implicit = m.method(foo, "&op_Implicit", MethodKind::ClassOperator, {{"A", tbar}}, tfoo);
    addition = m.method(foo, "&op_Addition", MethodKind::ClassOperator, {{"A", tfoo}, {"B", tfoo}}, tfoo);
    class_ctor = m.method(foo, "Create@", MethodKind::ClassConstructor, {});
    // Neither Dup has the overload flag, yet Model::add still chains them by name, with dup2
    // leading to dup1.
    dup1 = m.method(foo, "Dup", MethodKind::Procedure, {{"A", integer}});
    dup2 = m.method(foo, "Dup", MethodKind::Procedure, {{"A", tbar}});
    items = m.indexed_property(foo, "Items", {{"I", integer}}, tbar);
    count = m.property(foo, "Count", integer);
    fcount = m.add(foo, "FCount", sym_kind::Field{false}, integer);

    tbox = m.cls(u1.sym, "TBox", Ty(), {"T"});
    const Sym box = m.sym_of(tbox);
    box_add1 = m.method(box, "Add", MethodKind::Procedure, {{"A", type_params_of(tbox)[0]}}, Ty(), sym_flag::kOverload);
    // Needs tlist and integer from above; the instance puts a nested type argument into the
    // parameter list.
    box_add2 =
        m.method(box, "Add", MethodKind::Procedure, {{"A", m.instance(tlist, {integer})}}, Ty(), sym_flag::kOverload);

    tcolor = m.enumeration(u1.sym, "TColor", {"Red", "Green", "Blue"});
    max_count = m.add(u1.sym, "MaxCount", sym_kind::Constant{utils::ConstValue::integer(10)}, integer);
    var_x = m.add(u1.sym, "X", sym_kind::Var{}, integer);
    tvar = m.add(u1.sym, "TV", sym_kind::ThreadVar{}, integer);
    rstr = m.add(u1.sym, "SHello", sym_kind::ResourceString{utils::ConstValue::string("Hello")});
    label = m.add(u1.sym, "L1", sym_kind::Label{});
    error = m.add(u1.sym, "Bad", sym_kind::Error{});
    // Created directly and without a parent, so it is in no member table.
    ns = sym::create(m.db, m.name("Vcl"), sym_kind::Namespace{}, Visibility::Public, 0, Ty(), Sym());
  }

  std::vector<Ty> type_params_of(Ty generic) {
    std::vector<Ty> out;
    for (Sym p : sym::type_params(m.db, m.sym_of(generic))) out.push_back(sym::ty(m.db, p));
    return out;
  }
  // The index is not checked, and the routine's type must be procedural.
  Sym param(Sym routine, size_t i) {
    return proc_def::data(m.db, ty::proc_def(m.db, sym::ty(m.db, routine))).params[i];
  }
};

}  // namespace korvex::display::testing
