#pragma once
// A small model for the tests: units with their symbols, classes (generic
// and nested), enumerations, routines with overload chains, class
// operators, properties and the anonymous types a declaration can hold,
// built as the analyser builds them (a routine's procedural type is
// declared by the routine, a type parameter's GenParam type by the type
// parameter, and a Type symbol's own type by that symbol).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/types/memory_db.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::display::testing {

using namespace korvex::types;

struct Param {
  std::string name;
  Ty ty;  // 0: no type at all (a broken record)
  ParamModifier modifier = ParamModifier::None;
  std::optional<utils::ConstValue> default_value = std::nullopt;
};

struct UnitDecl {
  Unit unit;
  Sym sym;
  Ty ty;
};

class Model {
 public:
  MemoryDb db;

  SymName name(std::string_view text) { return sym_name::create(db, text); }

  UnitDecl unit(std::string_view text) {
    UnitDecl u;
    u.unit = db.create_unit(std::string(text));
    db.set_unit_uses(u.unit, {u.unit});
    u.sym = sym::create(db, name(text), sym_kind::Unit{}, Visibility::Public, sym_flag::kInterface, Ty(), Sym());
    u.ty = ty::create(db, u.sym, ty_data::Unit{u.unit}, Ty());
    sym::set_ty(db, u.sym, u.ty);
    return u;
  }

  // An anonymous type.
  Ty make(TyData d) { return ty::create(db, Sym(), std::move(d), Ty()); }

  // The member table a declaration in `parent` goes to; null inside a routine.
  SymTable* table_of(Sym parent) {
    const SymData& d = sym::data(db, parent);
    if (kind_is_unit(d.kind)) return &db.unit_table(ty::unit(db, d.ty));
    if (kind_is_type(d.kind)) {
      if (ObjectDef od = ty::object_def(db, d.ty)) return &db.modify_object_def(od).members;
      if (EnumDef e = ty::enum_def(db, d.ty)) return &db.modify_enum_def(e).members;
    }
    return nullptr;
  }

  // A symbol entered into its parent's table; a method or property of a
  // name already there becomes the head of its overload chain.
  Sym add(Sym parent, std::string_view text, SymKind kind, Ty t = Ty(), uint16_t flags = 0, uint8_t arity = 0) {
    Sym s = sym::create(db, name(text), std::move(kind), Visibility::Public, flags, t, parent);
    if (SymTable* table = parent ? table_of(parent) : nullptr) {
      Sym prev = table->insert(NameKey{wisp::WispText(text), arity}, s);
      const SymKind& k = sym::kind(db, s);
      if (prev && (kind_is_method(k) || kind_is_property(k))) sym::set_next_overload(db, s, prev);
    }
    return s;
  }

  // Type parameters of `owner`, with GenParam types from index `first`.
  std::vector<Ty> type_params(Sym owner, const std::vector<std::string_view>& names, uint8_t first = 0) {
    std::vector<Sym> params;
    std::vector<Ty> tys;
    for (size_t i = 0; i < names.size(); ++i) {
      const auto index = static_cast<uint8_t>(first + i);
      Sym p = sym::create(db, name(names[i]), sym_kind::TypeParam{static_cast<uint8_t>(i)}, Visibility::Public, 0, Ty(),
                          owner);
      Ty t = ty::create(db, p, ty_data::GenParam{index}, Ty());
      sym::set_ty(db, p, t);
      params.push_back(p);
      tys.push_back(t);
    }
    db.specify_sym_type_params(owner, params);
    return tys;
  }

  // A Type symbol declaring `data`.
  Ty declare(Sym parent, std::string_view text, TyData data, uint8_t arity = 0, uint16_t flags = 0) {
    Sym s = add(parent, text, sym_kind::Type{}, Ty(), flags, arity);
    Ty t = ty::create(db, s, std::move(data), container_of(parent));
    sym::set_ty(db, s, t);
    return t;
  }

  // A Type symbol naming a type declared elsewhere.
  Sym alias(Sym parent, std::string_view text, Ty target) { return add(parent, text, sym_kind::Type{}, target); }

  // A structured type; with type parameters its type arguments are the
  // outer ones (`outer_args`, the offset) followed by its own.
  Ty object(Sym parent, std::string_view text, ObjectKind kind, Ty ancestor = Ty(),
            std::vector<std::string_view> params = {}, std::vector<Ty> outer_args = {}, uint8_t flags = 0) {
    ObjectDefData d;
    d.kind = kind;
    d.ancestor = ancestor;
    d.flags = flags;
    d.type_arg_offset = static_cast<uint8_t>(outer_args.size());
    ObjectDef def = object_def::create(db, std::move(d));
    Ty t = declare(parent, text, ty_data::Object{TypeArgs(), def}, static_cast<uint8_t>(params.size()));
    if (!params.empty() || !outer_args.empty()) {
      std::vector<Ty> args = outer_args;
      if (!params.empty()) {
        auto own = type_params(sym_of(t), params, static_cast<uint8_t>(outer_args.size()));
        args.insert(args.end(), own.begin(), own.end());
      }
      std::get<ty_data::Object>(db.modify_ty(t).data).type_args = type_args::create(db, args);
    }
    return t;
  }
  Ty cls(Sym parent, std::string_view text, Ty ancestor = Ty(), std::vector<std::string_view> params = {}) {
    return object(parent, text, ObjectKind::Class, ancestor, std::move(params));
  }

  // An Object or Procedure type instantiated with `args`.
  Ty instance(Ty generic, std::vector<Ty> args) {
    return instantiate_generic(db, generic, type_args::create(db, args));
  }

  Ty enumeration(Sym parent, std::string_view text, std::vector<std::string_view> members) {
    EnumDef e = enum_def::create(db, EnumDefData{});
    Ty t = declare(parent, text, ty_data::Ordinal{OrdRepr::I32, 0, 0, OrdinalKind::Enumeration, 1, e});
    int32_t value = 0;
    for (auto m : members) {
      add(sym_of(t), m, sym_kind::Constant{utils::ConstValue::integer(value)}, t);
      std::get<ty_data::Ordinal>(db.modify_ty(t).data).high = value++;
    }
    return t;
  }

  ProcDef signature(Sym owner, MethodKind kind, const std::vector<Param>& params, Ty result, uint16_t directives) {
    ProcDefData p;
    p.kind = kind;
    p.result = result;
    p.directives = directives;
    for (const auto& ps : params)
      p.params.push_back(sym::create(db, name(ps.name), sym_kind::Param{ps.modifier, ps.default_value},
                                     Visibility::Public, 0, ps.ty, owner));
    p.arity = ArityBounds{static_cast<uint8_t>(params.size()), static_cast<uint8_t>(params.size())};
    return proc_def::create(db, std::move(p));
  }

  // A routine of `parent` (unit or type) whose procedural type it declares.
  Sym method(Sym parent, std::string_view text, MethodKind kind, const std::vector<Param>& params, Ty result = Ty(),
             uint16_t flags = 0, std::vector<std::string_view> tparams = {}) {
    Sym s = add(parent, text, sym_kind::Method{kind, Sym()}, Ty(), flags, static_cast<uint8_t>(tparams.size()));
    if (!tparams.empty()) type_params(s, tparams);
    uint16_t directives = proc_directive::kOfObject;
    if (flags & sym_flag::kOverload) directives |= proc_directive::kOverload;
    Ty t = ty::create(db, s, ty_data::Procedure{TypeArgs(), signature(s, kind, params, result, directives)},
                      container_of(parent));
    sym::set_ty(db, s, t);
    return s;
  }

  // A routine type, anonymous or declared by `owner`.
  Ty proc_type(const std::vector<Param>& params, Ty result = Ty(), uint16_t directives = 0, Sym owner = Sym()) {
    MethodKind k = result ? MethodKind::Function : MethodKind::Procedure;
    return ty::create(db, owner, ty_data::Procedure{TypeArgs(), signature(owner, k, params, result, directives)}, Ty());
  }

  Sym property(Sym parent, std::string_view text, Ty t, bool is_class = false) {
    return add(parent, text, sym_kind::Property{is_class, Sym()}, t);
  }

  // An indexed property: its type is a signature it declares itself.
  Sym indexed_property(Sym parent, std::string_view text, const std::vector<Param>& index, Ty element,
                       uint16_t flags = 0) {
    Sym s = add(parent, text, sym_kind::Property{false, Sym()}, Ty(), flags);
    Ty t = ty::create(db, s,
                      ty_data::Procedure{TypeArgs(), signature(s, MethodKind::Function, index, element,
                                                               proc_directive::kIndexedProperty)},
                      Ty());
    sym::set_ty(db, s, t);
    return s;
  }

  Sym sym_of(Ty t) { return ty::declaring_sym(db, t); }
  Ty container_of(Sym parent) { return parent ? sym::ty(db, parent) : Ty(); }
};

}  // namespace korvex::display::testing
