/*
 * Fills a store with a small symbol graph by writing records directly. The constructor sets up the
 * unit; anonymous types then come from make, and declare_type gives one a symbol and an entry in
 * the unit's table. Methods, properties and fields take their parent from the owner's declaring
 * symbol and go into its member table, so the owner has to be a declared object type first.
 */
#pragma once
// A small builder of symbols and types for the tests, over any store: one
// unit "U" whose member table holds every declared type; classes, interfaces, records,
// enumerations, procedural types, method references and generics.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/types/memory_db.h"
#include "korvex/types/tests/store.h"
#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/types_format.h"

namespace korvex::types {
// Readable ids in test failures ("Sym(3)"); found through the id's tag.
template <class Tag>
void PrintTo(support::Id<Tag> id, std::ostream* os) {
  *os << fmt::format("{}", id);
}
}  // namespace korvex::types

namespace korvex::types::testing {

struct ParamSpec {
  Ty ty;  // 0: an untyped parameter
  ParamModifier modifier = ParamModifier::None;
};

class Builder {
 public:
  // Must stay ahead of `store` and `db`: members are initialised in declaration order, and both
  // references are drawn from this object.
  std::unique_ptr<Store> owned_store;
  Store& store;
  Db& db;
  Unit unit;
  Sym unit_sym;
  Ty unit_ty;

  // On the store of the running parameterised test (MemoryDb elsewhere).
  Builder() : Builder(current_store_kind()) {}
  explicit Builder(const StoreKind& kind) : owned_store(kind.make()), store(*owned_store), db(store.db()) {
    unit = store.create_unit("U");
    store.set_unit_uses(unit, {unit});
    // The unit's symbol and type refer to each other, so the symbol is created with an empty type,
    // the type is made on it, and set_ty closes the loop.
    unit_sym = sym::create(db, name("U"), sym_kind::Unit{}, Visibility::Public, sym_flag::kInterface, Ty(), Sym());
    unit_ty = ty::create(db, unit_sym, ty_data::Unit{unit}, Ty());
    sym::set_ty(db, unit_sym, unit_ty);
  }

  SymName name(std::string_view text) { return sym_name::create(db, text); }

  // Anonymous types.
  Ty make(TyData d, Sym s = Sym()) { return ty::create(db, s, std::move(d), unit_ty); }
  Ty integer(OrdRepr repr = OrdRepr::I32, int64_t low = -2147483648LL, int64_t high = 2147483647) {
    return make(ty_data::Ordinal{repr, low, high, OrdinalKind::Integer, 0, EnumDef()});
  }
  Ty byte_ty() { return integer(OrdRepr::U8, 0, 255); }
  Ty int64_ty() { return integer(OrdRepr::I64, INT64_MIN, INT64_MAX); }
  // The detail has to be one for which boolean_ty_data gives a value, since the result is
  // dereferenced directly.
  Ty boolean(uint8_t detail = 0) { return make(*boolean_ty_data(detail)); }
  Ty char_ty() { return make(ty_data::Ordinal{OrdRepr::U8, 0, 255, OrdinalKind::Char, 0, EnumDef()}); }
  Ty widechar() { return make(ty_data::Ordinal{OrdRepr::U16, 0, 65535, OrdinalKind::WideChar, 0, EnumDef()}); }
  Ty real(RealKind k = RealKind::Double) { return make(ty_data::Real{k}); }
  Ty string(StringKind k = StringKind::UnicodeString) { return make(ty_data::String{k, 0, 0}); }
  Ty variant() { return make(ty_data::Variant{}); }
  Ty untyped() { return make(ty_data::Untyped{}); }
  Ty error() { return make(ty_data::Error{}); }
  Ty text_file() { return make(ty_data::Text{}); }
  Ty file(Ty element) { return make(ty_data::File{element}); }
  Ty set_of(Ty element) { return make(ty_data::Set{element}); }
  Ty array(Ty index, Ty element) { return make(ty_data::Array{index, element}); }
  // An empty index type is what sets a dynamic array apart from a static one; an open array uses
  // the database's open index type instead.
  Ty dyn_array(Ty element) { return make(ty_data::Array{Ty(), element}); }
  Ty open_array(Ty element, OrdRepr repr = OrdRepr::I32) {
    return make(ty_data::Array{db.open_index_type(repr), element});
  }
  Ty pointer(Ty target) { return make(ty_data::Pointer{target}); }
  Ty untyped_pointer() { return pointer(untyped()); }
  Ty class_ref(Ty cls) { return make(ty_data::ClassRef{cls}); }
  Ty gen_param(uint8_t index) { return make(ty_data::GenParam{index}); }
  TypeArgs args(std::vector<Ty> items) { return type_args::create(db, std::move(items)); }
  // A type named in source with type arguments, found later.
  Ty gen_inst(std::string_view text, std::vector<Ty> items, Sym found = Sym()) {
    // Without items the argument list is the empty id, not a created list of length zero.
    TypeArgs a = items.empty() ? TypeArgs() : args(std::move(items));
    return make(ty_data::GenInst{name(text), a, std::nullopt}, found);
  }

  // A named type declared in the unit; `arity` is its number of type parameters.
  Sym declare_type(std::string_view text, Ty t, uint8_t arity = 0) {
    Sym s = sym::create(db, name(text), sym_kind::Type{}, Visibility::Public, 0, t, unit_sym);
    // The first name claims the type. Declaring the same type as "A" and then "B" makes two
    // symbols, but A stays its declaring symbol.
    if (t && !ty::declaring_sym(db, t)) db.modify_ty(t).sym = s;
    // Arity is part of the key, so "TList" with 0 and "TList" with 1 parameter can stand side by
    // side. An equal key replaces the earlier symbol.
    store.unit_table(unit).insert(NameKey{wisp::WispText(text), arity}, s);
    return s;
  }

  Ty enumeration(std::string_view text, std::initializer_list<std::string_view> members) {
    EnumDef e = enum_def::create(db, EnumDefData{});
    Ty t = make(ty_data::Ordinal{OrdRepr::I32, 0, 0, OrdinalKind::Enumeration, 1, e});
    // Declared before its members are made, because each member takes the type's declaring symbol
    // as parent.
    declare_type(text, t);
    int32_t value = 0;
    for (auto m : members) {
      Sym ms = sym::create(db, name(m), sym_kind::Constant{utils::ConstValue::integer(value)}, Visibility::Public,
                           0, t, ty::declaring_sym(db, t));
      db.modify_enum_def(e).members.insert(NameKey{wisp::WispText(m), 0}, ms);
      auto& o = std::get<ty_data::Ordinal>(db.modify_ty(t).data);
      // The upper bound follows the last member: three members get the values 0, 1 and 2 and leave
      // high at 2. Without members it stays 0.
      o.high = value++;
    }
    return t;
  }

  // A structured type: class (with ancestor and interfaces), interface,
  // record, ...; `type_params` > 0 makes a generic definition whose type
  // arguments are its own parameters.
  Ty object(std::string_view text, ObjectKind kind, Ty ancestor = Ty(), std::vector<Ty> interfaces = {},
            uint8_t type_params = 0, uint8_t flags = 0) {
    ObjectDefData d;
    d.kind = kind;
    d.flags = flags;
    d.ancestor = ancestor;
    d.interfaces = std::move(interfaces);
    ObjectDef def = object_def::create(db, std::move(d));
    TypeArgs own;
    std::vector<Sym> params;
    if (type_params > 0) {
      std::vector<Ty> items;
      for (uint8_t i = 0; i < type_params; ++i) items.push_back(gen_param(i));
      // These arguments are the definition's own parameters. For two parameters they are
      // gen_param(0) and gen_param(1), and the type is entered under arity 2.
      own = args(items);
    }
    Ty t = make(ty_data::Object{own, def});
    Sym s = declare_type(text, t, type_params);
    // The parameter symbols need the type's symbol as parent, so they can only be made after
    // declare_type. Each reuses the type already placed in `own`, so T0 and the first argument are
    // the same type.
    if (type_params > 0) {
      for (uint8_t i = 0; i < type_params; ++i)
        params.push_back(sym::create(db, name(std::string("T") + std::to_string(i)), sym_kind::TypeParam{i},
                                     Visibility::Public, 0, type_args::get(db, own, i), s));
      db.specify_sym_type_params(s, params);
    }
    return t;
  }
  Ty cls(std::string_view text, Ty ancestor = Ty(), std::vector<Ty> interfaces = {}) {
    return object(text, ObjectKind::Class, ancestor, std::move(interfaces));
  }
  Ty intf(std::string_view text, Ty ancestor = Ty()) { return object(text, ObjectKind::Interface, ancestor); }
  Ty record(std::string_view text) { return object(text, ObjectKind::Record); }

  ProcDef signature(MethodKind kind, std::vector<ParamSpec> params, Ty result = Ty(),
                    CallingConvention cc = CallingConvention::Register, Sym owner = Sym()) {
    ProcDefData p;
    p.kind = kind;
    p.result = result;
    p.convention = cc;
    int i = 0;
    for (const auto& ps : params) {
      // Parameters are named A0, A1 and so on and have no default value. Their parent is the owner
      // passed in, which is empty for a plain procedural type.
      p.params.push_back(sym::create(db, name("A" + std::to_string(i++)), sym_kind::Param{ps.modifier, std::nullopt},
                                     Visibility::Public, 0, ps.ty, owner));
    }
    // Lower and upper bound are equal because no parameter is optional: two parameters give 2 and
    // 2.
    p.arity = ArityBounds{static_cast<uint8_t>(params.size()), static_cast<uint8_t>(params.size())};
    return proc_def::create(db, std::move(p));
  }
  Ty proc_type(std::vector<ParamSpec> params, Ty result = Ty(), CallingConvention cc = CallingConvention::Register,
               TypeArgs targs = TypeArgs()) {
    // The presence of a result alone picks function or procedure. The type stays anonymous until
    // declare_type names it, which matters to sym::signature_proc_def: it takes a variable's
    // signature only from an anonymous type.
    MethodKind k = result ? MethodKind::Function : MethodKind::Procedure;
    return make(ty_data::Procedure{targs, signature(k, std::move(params), result, cc)});
  }

  SymTable& members_of(Ty owner) {
    // Gives the live table for changes, so `owner` must be a type that has an object definition.
    return db.modify_object_def(ty::object_def(db, owner)).members;
  }

  // A method of `owner`. A method of the same name already in the table
  // becomes the new one's next overload, as the analyser chains them.
  Sym method(Ty owner, std::string_view text, std::vector<ParamSpec> params, Ty result = Ty(), uint16_t flags = 0,
             MethodKind kind = MethodKind::Procedure, CallingConvention cc = CallingConvention::Register) {
    // Only the default kind is adjusted. A kind chosen by the caller, such as a class operator, is
    // kept even with a result.
    if (kind == MethodKind::Procedure && result) kind = MethodKind::Function;
    Sym owner_sym = ty::declaring_sym(db, owner);
    Ty pt = make(ty_data::Procedure{TypeArgs(), signature(kind, std::move(params), result, cc, owner_sym)});
    Sym s = sym::create(db, name(text), sym_kind::Method{kind, Sym()}, Visibility::Public, flags, pt, owner_sym);
    // The table holds the newest method. Adding Foo twice leaves the second in the table with the
    // first as its next overload. The overload flag is not set here; a test that needs
    // sym::overridden_member to compare signatures along the chain must pass it in `flags`.
    Sym prev = members_of(owner).insert(NameKey{wisp::WispText(text), 0}, s);
    if (prev && kind_is_method(sym::kind(db, prev))) sym::set_next_overload(db, s, prev);
    return s;
  }
  Sym property(Ty owner, std::string_view text, Ty t, uint16_t flags = 0) {
    Sym s = sym::create(db, name(text), sym_kind::Property{false, Sym()}, Visibility::Public, flags, t,
                        ty::declaring_sym(db, owner));
    // An earlier member of the same name is replaced and not linked, unlike in method().
    members_of(owner).insert(NameKey{wisp::WispText(text), 0}, s);
    return s;
  }
  Sym field(Ty owner, std::string_view text, Ty t, Visibility vis = Visibility::Public, bool is_class = false) {
    Sym s = sym::create(db, name(text), sym_kind::Field{is_class}, vis, 0, t, ty::declaring_sym(db, owner));
    // A class field lands in the same table as instance fields; only its kind's flag tells them
    // apart.
    members_of(owner).insert(NameKey{wisp::WispText(text), 0}, s);
    return s;
  }

  // "reference to function(...)": an interface whose only member is Invoke.
  Ty method_reference(std::string_view text, std::vector<ParamSpec> params, Ty result = Ty(),
                      CallingConvention cc = CallingConvention::Register) {
    Ty t = object(text, ObjectKind::Interface, Ty(), {}, 0, object_flag::kMethodReference);
    // Added after object() has declared the interface, so that Invoke gets it as parent. The
    // procedure kind passed here turns into a function when there is a result.
    method(t, "Invoke", std::move(params), result, 0, MethodKind::Procedure, cc);
    return t;
  }
};

}  // namespace korvex::types::testing
