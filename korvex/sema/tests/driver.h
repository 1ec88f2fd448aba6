#pragma once
// The test driver: a small world of units (System, SysInit and what a test
// adds) and the declarations a test needs, made the way the declaration
// readers will make them, so the analyser's entry points can be called
// directly.

#include <string>
#include <vector>

#include "korvex/sema/builtins.h"
#include "korvex/sema/sema.h"
#include "korvex/sema/tests/fake_units.h"
#include "korvex/types/memory_db.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::sema::testing {

using types::Sym;
using types::Ty;

struct World {
  types::MemoryDb db;
  FakeUnits units{db};
  types::Unit system = units.add_unit("System");
  types::Unit sysinit = units.add_unit("SysInit");

  source::SourceFile file(const std::string& path, const std::string& text) { return units.add_file(path, text); }

  Sema sema_for(types::Unit unit, bool implementation = false, std::string text = "unit x;\n") {
    source::SourceFile f = file("u" + std::to_string(unit.value) + ".pas", text);
    return Sema(db, units, unit, implementation, *source::SourceMap::create(f, text.size()), {});
  }

  Sym sym(const std::string& name, types::SymKind kind, Ty ty = {}, Sym parent = {}, uint16_t flags = 0) {
    return types::sym::create(db, types::sym_name::create(db, name), std::move(kind), types::Visibility::Public, flags,
                              ty, parent);
  }
  // Declared into a unit's own table.
  Sym global(types::Unit unit, const std::string& name, types::SymKind kind = types::sym_kind::Var{}, Ty ty = {},
             uint8_t arity = 0) {
    Sym s = sym(name, std::move(kind), ty, units.unit_decl(unit));
    units.unit_table(unit).insert(types::NameKey{wisp::WispText(name), arity}, s);
    return s;
  }
  // A structured type declared in `unit` (its Type symbol in the unit's table).
  Ty object(types::Unit unit, const std::string& name, types::ObjectKind kind = types::ObjectKind::Class,
            Ty ancestor = {}, Ty helper_target = {}) {
    Sym s = global(unit, name, types::sym_kind::Type{});
    types::ObjectDefData d;
    d.kind = kind;
    d.ancestor = ancestor;
    d.helper_target = helper_target;
    types::ObjectDef def = types::object_def::create(db, std::move(d));
    Ty t = types::ty::create(db, s, types::ty_data::Object{types::TypeArgs(), def}, units.unit_ty(unit));
    types::sym::set_ty(db, s, t);
    return t;
  }
  Sym member(Ty object_ty, const std::string& name, types::SymKind kind = types::sym_kind::Field{}, Ty ty = {}) {
    Sym s = sym(name, std::move(kind), ty, types::ty::declaring_sym(db, object_ty));
    db.modify_object_def(types::ty::object_def(db, object_ty)).members.insert(types::NameKey{wisp::WispText(name), 0}, s);
    return s;
  }
  void set_ancestor(Ty object_ty, Ty ancestor) {
    db.modify_object_def(types::ty::object_def(db, object_ty)).ancestor = ancestor;
  }
  // A routine type: parameters, result (0 for a procedure), declared by a
  // new Method symbol, contained in `container`.
  Ty routine(const std::string& name, Ty container, std::vector<Sym> params = {}, Ty result = {}) {
    Sym s = sym(name, types::sym_kind::Method{result ? types::MethodKind::Function : types::MethodKind::Procedure, {}});
    types::ProcDefData pd;
    pd.params = std::move(params);
    pd.result = result;
    types::ProcDef def = types::proc_def::create(db, std::move(pd));
    Ty t = types::ty::create(db, s, types::ty_data::Procedure{types::TypeArgs(), def}, container);
    types::sym::set_ty(db, s, t);
    return t;
  }
  Ty integer() { return types::ty::create(db, Sym(), types::ty_data::Ordinal{}, Ty()); }
  // An enumeration type with the given values; `detail` 1 for the type
  // itself, 0 for a subrange over it.
  Ty enumeration(const std::vector<std::string>& values, uint8_t detail = 1) {
    types::EnumDefData ed;
    for (const auto& v : values) ed.members.insert(types::NameKey{wisp::WispText(v), 0}, sym(v, types::sym_kind::Constant{}));
    types::EnumDef e = types::enum_def::create(db, std::move(ed));
    types::ty_data::Ordinal o;
    o.kind = types::OrdinalKind::Enumeration;
    o.detail = detail;
    o.enumeration = e;
    return types::ty::create(db, Sym(), o, Ty());
  }
  std::string name_of(Sym s) { return std::string(types::sym::name_text(db, s).view()); }
  // The System unit's built-ins, registered as the database does when it
  // creates the System unit's symbol.
  const BuiltinTypes& register_system_builtins(uint8_t version = 20, uint8_t platform = 0) {
    units.set_builtin_types(system, register_builtins(db, version, platform, units.unit_decl(system),
                                                      units.unit_table(system)));
    return units.unit_builtin_types(system);
  }
};

}  // namespace korvex::sema::testing
