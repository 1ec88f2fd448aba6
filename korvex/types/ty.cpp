/*
 * Reads and derives types through Db: handles go in, records come back, and accessors answer with
 * an empty handle or null when a type is of another kind. A generic instance known by name is
 * resolved by climbing its containers to a unit, finding the definition there and substituting its
 * type arguments. Substitution interns the pair of type and arguments and asks Db for the result;
 * generic_instance_resolve_body does the work and comes back through instantiate_generic for each
 * part. Inherited members are gathered along the resolved ancestors. Loops over containers,
 * instances and ancestors keep a Visited set, so a cycle ends them.
 */
#include "korvex/types/ty.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/visited.h"
#include "support/error/panic.h"

namespace korvex::types {

// The enumerator value is the index and is not range-checked, so the words must stay in the order
// of ObjectKind.
std::string_view object_kind_keyword(ObjectKind k) {
  static constexpr std::array<std::string_view, 7> kWords = {
      "class", "object", "record", "interface", "dispinterface", "class helper", "record helper"};
  return kWords[static_cast<uint8_t>(k)];
}

OrdRepr ord_repr_from_id(uint32_t id) {
  // id 0 wraps to a huge value and is refused with the rest.
  if (id - 1 >= 8) support::panic("Invalid OrdRepr id");
  // Id 1 gives value 0 and id 8 gives value 7.
  return static_cast<OrdRepr>(id - 1);
}

// Detail picks the storage size: 0 and 1 take one byte, 2 takes two, 3 takes four. Any other
// detail gives no value, and the partly filled record is dropped.
std::optional<ty_data::Ordinal> boolean_ty_data(uint8_t detail) {
  ty_data::Ordinal o;
  o.kind = OrdinalKind::Boolean;
  o.detail = detail;
  o.low = 0;
  switch (detail) {
    case 0: o.repr = OrdRepr::U8, o.high = 1; break;
    case 1: o.repr = OrdRepr::U8, o.high = 0xFF; break;
    case 2: o.repr = OrdRepr::U16, o.high = 0xFFFF; break;
    case 3: o.repr = OrdRepr::U32, o.high = 0xFFFFFFFF; break;
    default: return std::nullopt;
  }
  return o;
}

std::string_view type_class_name(TypeClass c) {
  // The order must follow TypeClass. The array has a fixed size, so a forgotten name at the end
  // would compile and simply read as empty.
  static constexpr std::array<std::string_view, kTypeClassCount> kNames = {
      "Void",     "Bool",     "Char",    "WChar",   "Enum",      "Int",      "Pointer",
      "DynArray", "Instance", "ClassRef", "Procedure", "Long",    "Real",     "Set",
      "String",   "LString",  "WString", "UString", "Interface", "Array",    "Record",
      "Object",   "Variant",  "File",    "Text",    "Helper",    "GenParam", "GenInst"};
  auto i = static_cast<uint8_t>(c);
  return i < kTypeClassCount ? kNames[i] : std::string_view();
}

std::string_view special_type_name(uint8_t index) {
  static constexpr std::array<std::string_view, kSpecialTypeCount> kNames = {
      "TGuid", "TMethod", "TVarRec", "TVarData", "TObject", "IInterface", "IDispatch", "TClassHelperBase",
      "TCustomAttribute"};
  return index < kSpecialTypeCount ? kNames[index] : std::string_view();
}

namespace type_args {
TypeArgs create(Db& db, std::vector<Ty> items) { return db.intern_type_args(std::move(items)); }
// The span views the list kept by db. Code that goes on to create types or lists while reading it
// should copy the items first, as generic_instance_resolve_body does.
std::span<const Ty> items(Db& db, TypeArgs args) {
  if (!args) return {};
  return std::span<const Ty>(db.type_args_items(args));
}
size_t len(Db& db, TypeArgs args) { return items(db, args).size(); }
Ty get(Db& db, TypeArgs args, size_t index) {
  auto v = items(db, args);
  // An index past the end gives an empty type, which lets substitution leave a parameter without a
  // matching argument alone.
  return index < v.size() ? v[index] : Ty();
}
}  // namespace type_args

namespace ty {

Ty create(Db& db, Sym sym, TyData data, Ty container) {
  return db.create_ty(TyRecord{std::move(data), sym, container});
}

const TyRecord& record(Db& db, Ty t) { return db.ty_data(t); }

Unit unit(Db& db, Ty t) {
  auto* u = get_if<ty_data::Unit>(db, t);
  return u ? u->unit : Unit();
}

ObjectDef object_def(Db& db, Ty t) {
  auto* o = get_if<ty_data::Object>(db, t);
  return o ? o->def : ObjectDef();
}

EnumDef enum_def(Db& db, Ty t) {
  auto* o = get_if<ty_data::Ordinal>(db, t);
  // A subrange of an enumeration also has this kind and gives the definition it was cut from.
  return (o && o->kind == OrdinalKind::Enumeration) ? o->enumeration : EnumDef();
}

EnumDef enum_def_or_set_base(Db& db, Ty t) {
  if (EnumDef e = enum_def(db, t)) return e;
  auto* s = get_if<ty_data::Set>(db, t);
  // An element type with a declaring symbol gives none; only an enumeration without a symbol of
  // its own is reported through its set.
  if (!s || !s->element || declaring_sym(db, s->element)) return EnumDef();
  return enum_def(db, s->element);
}

ProcDef proc_def(Db& db, Ty t) {
  auto* p = get_if<ty_data::Procedure>(db, t);
  return p ? p->def : ProcDef();
}

Callable callable_proc_def(Db& db, Ty t) {
  if (auto* p = get_if<ty_data::Procedure>(db, t)) return Callable{p->def, p->type_args};
  if (auto* o = get_if<ty_data::Object>(db, t)) {
    // A method reference is called through its Invoke method. The signature is returned
    // unsubstituted along with the object's type arguments, since its parameters are written in
    // terms of them.
    if (ProcDef inv = object_def::invoke_signature(db, o->def)) return Callable{inv, o->type_args};
  }
  return Callable{};
}

TypeArgs type_args(Db& db, Ty t) {
  if (!t) return TypeArgs();
  const TyData& d = data(db, t);
  if (auto* o = std::get_if<ty_data::Object>(&d)) return o->type_args;
  if (auto* p = std::get_if<ty_data::Procedure>(&d)) return p->type_args;
  if (auto* g = std::get_if<ty_data::GenInst>(&d)) return g->type_args;
  return TypeArgs();
}

const ty_data::GenInst* generic_instance(Db& db, Ty t) { return get_if<ty_data::GenInst>(db, t); }

bool is_untyped(Db& db, Ty t) { return t && tag(db, t) == TyTag::Untyped; }

const SymTable* member_table(Db& db, Ty t) {
  if (!t) return nullptr;
  const TyData& d = data(db, t);
  switch (tag_of(d)) {
    case TyTag::Ordinal: {
      const auto& o = std::get<ty_data::Ordinal>(d);
      // Detail 1 marks the enumeration proper. A subrange carries the same definition with another
      // detail, and must not list the members a second time.
      if (o.kind == OrdinalKind::Enumeration && o.detail == 1 && o.enumeration)
        return &enum_def::data(db, o.enumeration).members;
      return nullptr;
    }
    // These are the members declared by the type itself; inherited ones come from
    // object_def_inherited_members_body.
    case TyTag::Object: return &object_def::data(db, std::get<ty_data::Object>(d).def).members;
    case TyTag::Unit: return &db.unit_symtable(std::get<ty_data::Unit>(d).unit);
    // The Members type shares ownership of the table, so the raw pointer is good only while
    // something still holds it.
    case TyTag::Members: return std::get<ty_data::Members>(d).table.get();
    default: return nullptr;
  }
}

std::span<const SymTable::Entry> members(Db& db, Ty t) {
  const SymTable* table = member_table(db, t);
  if (!table) return {};
  return std::span<const SymTable::Entry>(table->entries());
}

Sym definition_sym(Db& db, Ty t) {
  if (!t) return Sym();
  // A declaring symbol wins over the search by name, which is done only for a generic instance
  // without one.
  if (Sym s = declaring_sym(db, t)) return s;
  if (tag(db, t) == TyTag::GenInst) return find_generic_definition(db, t);
  return Sym();
}

namespace {
// Instances have no case here and would end as Void, so type_class resolves them before calling.
TypeClass classify(Db& db, const TyData& d) {
  switch (tag_of(d)) {
    case TyTag::Ordinal: {
      const auto& o = std::get<ty_data::Ordinal>(d);
      // The inner switches have no default, so the compiler can warn about an enumerator without a
      // case; the return after each covers values outside the enumeration.
      switch (o.kind) {
        case OrdinalKind::Boolean: return TypeClass::Bool;
        case OrdinalKind::Char: return TypeClass::Char;
        case OrdinalKind::WideChar: return TypeClass::WChar;
        case OrdinalKind::Enumeration: return TypeClass::Enum;
        case OrdinalKind::Integer:
          return (o.repr == OrdRepr::I64 || o.repr == OrdRepr::U64) ? TypeClass::Long : TypeClass::Int;
      }
      return TypeClass::Void;
    }
    case TyTag::Real: return TypeClass::Real;
    case TyTag::Set: return TypeClass::Set;
    // No index type means that the length is not part of the type, as with dynamic arrays.
    case TyTag::Array: return std::get<ty_data::Array>(d).index ? TypeClass::Array : TypeClass::DynArray;
    case TyTag::String:
      switch (std::get<ty_data::String>(d).kind) {
        case StringKind::ShortString: return TypeClass::String;
        case StringKind::AnsiString: return TypeClass::LString;
        case StringKind::WideString: return TypeClass::WString;
        case StringKind::UnicodeString: return TypeClass::UString;
      }
      return TypeClass::Void;
    case TyTag::Object:
      switch (object_def::kind(db, std::get<ty_data::Object>(d).def)) {
        case ObjectKind::Class: return TypeClass::Instance;
        case ObjectKind::Object: return TypeClass::Object;
        case ObjectKind::Record: return TypeClass::Record;
        case ObjectKind::Interface:
        case ObjectKind::DispInterface: return TypeClass::Interface;
        case ObjectKind::ClassHelper:
        case ObjectKind::RecordHelper: return TypeClass::Helper;
      }
      return TypeClass::Void;
    case TyTag::ClassRef: return TypeClass::ClassRef;
    case TyTag::Pointer: return TypeClass::Pointer;
    case TyTag::Procedure: return TypeClass::Procedure;
    case TyTag::File: return TypeClass::File;
    case TyTag::Text: return TypeClass::Text;
    case TyTag::Variant: return TypeClass::Variant;
    case TyTag::GenParam: return TypeClass::GenParam;
    default: return TypeClass::Void;
  }
}
}  // namespace

TypeClass type_class(Db& db, Ty t) {
  if (!t) return TypeClass::Void;
  // A generic instance is classified by what it resolves to; one that does
  // not resolve, resolves to itself or comes back round is Void.
  Visited seen;
  while (tag(db, t) == TyTag::GenInst) {
    if (!seen.insert(t.value)) return TypeClass::Void;
    Ty r = resolve_generic_instance(db, t);
    if (r == t) return TypeClass::Void;
    // The definition found may itself be typed as another generic instance, so the loop looks
    // again.
    t = r;
  }
  return classify(db, data(db, t));
}

// Takes a single step and returns `t` unchanged when it cannot: not an instance, no definition, or
// a definition without a type. Callers that loop rely on this and read an equal handle as failure.
Ty resolve_generic_instance(Db& db, Ty t) {
  const auto* g = generic_instance(db, t);
  if (!g) return t;
  // Copied out first, so that `g`, which points into the type's record, is not needed once the
  // look-ups and the substitution below run.
  const TypeArgs args = g->type_args;
  Sym def = declaring_sym(db, t);
  if (!def) def = find_generic_definition(db, t);
  if (!def) return t;
  Ty def_ty = sym::ty(db, def);
  if (!def_ty) return t;
  return args ? instantiate_generic(db, def_ty, args) : def_ty;
}

// Repeats the single step until something other than an instance is reached. Unlike type_class,
// which turns failure into Void, it returns an empty type when a step makes no progress or a
// handle comes round again.
Ty resolve_generic_instance_deep(Db& db, Ty t) {
  Visited seen;
  while (t && tag(db, t) == TyTag::GenInst) {
    if (!seen.insert(t.value)) return Ty();
    Ty r = resolve_generic_instance(db, t);
    if (r == t) return Ty();
    t = r;
  }
  return t;
}

bool is_ordinal_kind(Db& db, Ty t, OrdinalKind kind) {
  auto* o = get_if<ty_data::Ordinal>(db, t);
  return o && o->kind == kind;
}

bool is_char_like(Db& db, Ty t) {
  auto* o = get_if<ty_data::Ordinal>(db, t);
  return o && (o->kind == OrdinalKind::Char || o->kind == OrdinalKind::WideChar);
}

}  // namespace ty

namespace object_def {

ObjectDef create(Db& db, ObjectDefData fields) { return db.create_object_def(std::move(fields)); }
const ObjectDefData& data(Db& db, ObjectDef d) { return db.object_def_data(d); }

bool is_method_reference(Db& db, ObjectDef d) { return (data(db, d).flags & object_flag::kMethodReference) != 0; }

ProcDef invoke_signature(Db& db, ObjectDef d) {
  // The handle is tested first, because the flag is read from the definition's data.
  if (!d || !is_method_reference(db, d)) return ProcDef();
  Sym invoke = data(db, d).members.lookup("Invoke", 0);
  if (!invoke) return ProcDef();
  Ty t = sym::method_ty(db, invoke);
  return t ? ty::proc_def(db, t) : ProcDef();
}

ObjectDef ancestor_object_def(Db& db, ObjectDef d) {
  Ty a = ancestor(db, d);
  if (!a) return ObjectDef();
  // The ancestor may be written as a generic instance, so it is resolved first. The result is the
  // definition shared by all instances; the ancestor's type arguments are not passed on.
  return ty::object_def(db, ty::resolve_generic_instance(db, a));
}

}  // namespace object_def

namespace proc_def {
ProcDef create(Db& db, ProcDefData fields) { return db.create_proc_def(std::move(fields)); }
const ProcDefData& data(Db& db, ProcDef p) { return db.proc_def_data(p); }
}  // namespace proc_def

namespace enum_def {
EnumDef create(Db& db, EnumDefData fields) { return db.create_enum_def(std::move(fields)); }
const EnumDefData& data(Db& db, EnumDef e) { return db.enum_def_data(e); }
}  // namespace enum_def

Ty string_ty_for(StringKind kind, Ty first_string_ty, Ty second_string_ty) {
  // The split rests on the numeric values of StringKind: 0 and 1 take the first type, larger ones
  // the second. Reordering the enumerators would change the result without an error.
  return static_cast<uint8_t>(kind) <= 1 ? first_string_ty : second_string_ty;
}

Ty instantiate_generic(Db& db, Ty t, TypeArgs args) {
  // Returning here keeps a call without arguments from interning anything or running a query.
  if (!args) return t;
  // The interned pair is the key, so asking twice for the same type and arguments gives the same
  // handle.
  return db.generic_instance_resolve(db.intern_generic_instance(GenericInstanceData{t, args}));
}

Sym find_generic_definition(Db& db, Ty t) {
  const auto* g = ty::generic_instance(db, t);
  if (!g) return Sym();
  const SymName name = g->name;
  const size_t n = type_args::len(db, g->type_args);
  // The arity is passed on as one byte. Without this check 256 arguments would wrap to 0 and match
  // a type that is not generic.
  if (n > 255) return Sym();
  Visited seen;
  Ty cur = t;
  // Starts at the instance itself and climbs until a unit is met; a chain that ends or loops
  // before that gives no symbol.
  while (cur && ty::tag(db, cur) != TyTag::Unit) {
    if (!seen.insert(cur.value)) return Sym();
    cur = ty::container(db, cur);
  }
  if (!cur) return Sym();
  const wisp::WispText text = db.sym_name_text(name);
  Sym found = db.unit_find_in_members(ty::unit(db, cur), text.view(), static_cast<uint8_t>(n));
  // Something else declared under the name, such as an enumerator, is not accepted as a
  // definition.
  return (found && kind_is_type(sym::kind(db, found))) ? found : Sym();
}

Ty generic_instance_resolve_body(Db& db, GenericInstance key) {
  const GenericInstanceData inst = db.generic_instance_data(key);
  const Ty g = inst.generic;
  const TypeArgs a = inst.args;
  // Copy the record: creating types below may move nothing in the engine,
  // but keeps this body independent of how records are stored.
  const TyRecord rec = ty::record(db, g);
  // Derived types keep the symbol and container of the generic type, so declaring_sym and the
  // climb to the unit give the same answers for both.
  auto derive = [&](TyData d) { return ty::create(db, rec.sym, std::move(d), rec.container); };
  switch (tag_of(rec.data)) {
    case TyTag::Array: {
      auto arr = std::get<ty_data::Array>(rec.data);
      Ty e = instantiate_generic(db, arr.element, a);
      // Returning the original when nothing changed avoids a needless new type and lets the caller
      // one level up see that its part is unchanged.
      if (e == arr.element) return g;
      return derive(ty_data::Array{arr.index, e});
    }
    case TyTag::Pointer: {
      auto p = std::get<ty_data::Pointer>(rec.data);
      Ty e = instantiate_generic(db, p.target, a);
      if (e == p.target) return g;
      return derive(ty_data::Pointer{e});
    }
    case TyTag::Object:
    case TyTag::Procedure: {
      const TypeArgs own = ty::type_args(db, g);
      // Nothing to do for a type without arguments, or when it is instantiated with its own list.
      // Interned lists make this a comparison of handles.
      if (!own || own == a) return g;
      // Copied, because the substitutions below can intern further lists while the items are being
      // replaced.
      std::vector<Ty> items(type_args::items(db, own).begin(), type_args::items(db, own).end());
      // The arguments are themselves types to substitute into: (T0, T0) with (integer, real)
      // becomes (integer, integer), and an argument that contains no parameter stays.
      for (Ty& it : items) it = instantiate_generic(db, it, a);
      TypeArgs next = type_args::create(db, std::move(items));
      if (next == own) return g;
      if (auto* o = std::get_if<ty_data::Object>(&rec.data)) return derive(ty_data::Object{next, o->def});
      return derive(ty_data::Procedure{next, std::get<ty_data::Procedure>(rec.data).def});
    }
    case TyTag::GenParam: {
      // An index outside the arguments is refused: the parameter stays.
      Ty arg = type_args::get(db, a, std::get<ty_data::GenParam>(rec.data).index);
      return arg ? arg : g;
    }
    // Other kinds are returned as they are, sets among them, even when their element is a type
    // parameter.
    default: return g;
  }
}

Ty open_index_type_body(Db& db, OrdRepr repr) {
  ty_data::Ordinal o;
  o.repr = repr;
  o.low = 0;
  // High below low gives an empty range, 0 to -1. The type has no symbol or container and depends
  // on the representation alone.
  o.high = -1;
  o.kind = OrdinalKind::Integer;
  return ty::create(db, Sym(), o, Ty());
}

namespace {

// The routine signature of a method, none for anything else.
ProcDef method_signature(Db& db, const SymData& d) {
  // A method symbol may have no type, in which case there is no signature to compare.
  return kind_is_method(d.kind) && d.ty ? ty::proc_def(db, d.ty) : ProcDef();
}

}  // namespace

// Lists what D gets from its ancestors, leaving out D's own members. Nearer ancestors come first,
// and members of one level keep their table order.
std::vector<Sym> object_def_inherited_members_body(Db& db, ObjectDef d) {
  // The chain D, A1, A2, ...: a member of Ak survives when it passes the
  // filters against every level below it, which is what the level-by-level
  // definition gives. Walking the chain here instead of asking each
  // ancestor's value keeps an inheritance cycle from reaching itself.
  std::vector<ObjectDef> chain{d};
  Visited seen;
  // D is entered before the walk, so a cycle leading back to it ends the chain instead of adding
  // it twice.
  seen.insert(d.value);
  for (ObjectDef cur = d;;) {
    ObjectDef next = object_def::ancestor_object_def(db, cur);
    if (!next || !seen.insert(next.value)) break;
    chain.push_back(next);
    cur = next;
  }
  // What the levels below the one being read hold under each name: the
  // kinds met and the symbols that override something, and each method by
  // its parameter list. One pass up the chain instead of a look-up per
  // member and lower level, which cost the square of the depth. Every
  // declaration of an overload set counts on its own: a declaration below
  // with the same parameters (an override, or one that hides it) drops the
  // ancestor's, and leaves its other overloads listed.
  struct Below {
    uint32_t kinds = 0;  // bit per SymKind index
    std::vector<Sym> overriders;
  };
  std::unordered_map<NameKey, Below, NameKeyHash> below;
  std::unordered_map<uint64_t, std::vector<Sym>> methods_below;  // by name and parameters
  auto method_key = [&](const NameKey& name, ProcDef sig) {
    // Name and parameters are mixed into one number, so different methods can share a key;
    // replaced_below compares them properly.
    return (NameKeyHash{}(name) * 0x9e3779b97f4a7c15ull) ^ proc_def::params_hash(db, sig);
  };
  auto add_level = [&](ObjectDef level) {
    for (const auto& entry : object_def::members(db, level)) {
      Below& b = below[entry.key];
      for (Sym s : OverloadChain(with_db(db, entry.value))) {
        const SymData& fd = sym::data(db, s);
        // One bit per kind index, which therefore has to stay below 32.
        b.kinds |= uint32_t{1} << fd.kind.index();
        if (fd.flags & sym_flag::kOverride) b.overriders.push_back(s);
        if (const ProcDef sig = method_signature(db, fd)) methods_below[method_key(entry.key, sig)].push_back(s);
      }
    }
  };
  // Whether a method below has the parameters of `m` (signature `sig`).
  auto replaced_below = [&](const NameKey& name, ProcDef sig) {
    auto it = methods_below.find(method_key(name, sig));
    if (it == methods_below.end()) return false;
    // The bucket only narrows the search. Both the name and the parameters must match before a
    // method counts as replaced.
    return std::any_of(it->second.begin(), it->second.end(), [&](Sym s) {
      return support::names_equal(sym::name_text(db, s).view(), name.name.view()) &&
             proc_def::params_match(db, ty::proc_def(db, sym::ty(db, s)), sig);
    });
  };
  // D's own declarations must be in place before the first ancestor is read, or they would hide
  // nothing.
  add_level(chain[0]);
  std::vector<Sym> out;
  for (size_t k = 1; k < chain.size(); ++k) {
    for (const auto& entry : object_def::members(db, chain[k])) {
      auto it = below.find(entry.key);
      for (Sym m : OverloadChain(with_db(db, entry.value))) {
        const SymData& md = sym::data(db, m);
        // Private members are not inherited, yet add_level still records them, so they can hide a
        // member of the same name further up.
        if (md.visibility == Visibility::StrictPrivate || md.visibility == Visibility::Private) continue;
        const size_t ki = md.kind.index();
        if (ki != 1 && ki != 2 && ki != 3 && ki != 4 && ki != 5) continue;
        if (auto* meth = std::get_if<sym_kind::Method>(&md.kind)) {
          if (meth->kind == MethodKind::ClassConstructor || meth->kind == MethodKind::ClassDestructor ||
              meth->kind == MethodKind::ClassOperator)
            continue;
        }
        // Hidden below: kept only as an overload of the same kind that
        // nothing below replaces.
        bool keep = it == below.end();
        // The kinds below must be exactly this one. With kind index 3 the mask has to be 8; if
        // kind 1 was also met it is 2 + 8 = 10, and the member is hidden.
        if (!keep && (md.flags & sym_flag::kOverload) && it->second.kinds == (uint32_t{1} << ki)) {
          if (const ProcDef sig = method_signature(db, md)) {
            // If D declares Foo(Integer) and the ancestor has overloads Foo(Integer) and
            // Foo(string), the first is dropped and the second is kept.
            keep = !replaced_below(entry.key, sig);
          } else {
            // Without a signature there are no parameters to compare, so the member is dropped
            // only if a symbol below is linked to it as its override.
            keep = std::none_of(it->second.overriders.begin(), it->second.overriders.end(),
                                [&](Sym o) { return sym::overridden_member(db, o) == m; });
          }
        }
        if (keep) out.push_back(m);
      }
    }
    // Added after the whole level has been read, so members of one level do not hide each other.
    // It may also rehash `below`, which would invalidate the iterator used above.
    add_level(chain[k]);
  }
  return out;
}

}  // namespace korvex::types
