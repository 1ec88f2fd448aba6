/*
 * Builds the types that declarations describe and computes their sizes. Each maker fills in a data
 * record and passes it to one helper, which creates the type in the current container and stores
 * it on its symbol, if there is one. Generic arguments of enclosing types are put in front of a
 * type's own, with a count of how many were inherited. The object setters then edit the definition
 * of the innermost object scope, so that scope must be pushed after the type is made. type_size
 * reads the finished types and needs only the database and a platform number.
 */
#include "korvex/sema/type_construction.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace td = types::ty_data;
namespace sc = types::sema_scope;

namespace {

// Bit n is set when platform n is 64-bit: here 1, 2, 4, 5, 7, 9, 11 and 12.
constexpr uint32_t k64BitPlatforms = 0x1AB6;
// The range check comes first because shifting a 32-bit value by 32 or more is undefined. Numbers
// from 13 up count as 32-bit.
bool is_64bit(uint8_t platform) { return platform < 13 && ((k64BitPlatforms >> platform) & 1u) != 0; }

// Creates the type in the current container and stores it into its symbol.
Ty make(Sema& sema, Sym sym, types::TyData data) {
  Ty t = types::ty::create(sema.db(), sym, std::move(data), sema.current_container());
  // Anonymous types pass an empty symbol, which has nowhere to store the type.
  if (sym) types::sym::set_ty(sema.db(), sym, t);
  return t;
}

// Looks at the innermost scope only. An object scope further out does not count, so a caller that
// has pushed another scope on top must pop it before using the setters.
sc::Object& object_scope(Sema& sema) {
  auto* o = std::get_if<sc::Object>(&sema.scope(sema.current_scope()));
  if (!o) support::panic("Expect object scope");
  return *o;
}

types::ObjectDefData& current_def(Sema& sema) { return sema.db().modify_object_def(object_scope(sema).def); }

// Counts are kept in one byte. Capping turns 300 into 255, where a plain cast would wrap it to 44.
uint8_t capped(size_t n) { return static_cast<uint8_t>(std::min<size_t>(n, 255)); }

}  // namespace

// Joins the container's arguments with the type's own, outer ones first. Outer T with own U gives
// T, U and an inherited count of 1; the count is the index at which the own arguments begin. With
// no container or no outer arguments, the own list is returned unchanged with a count of 0.
TypeArgsWithInherited type_args_of(types::Db& db, Ty container, types::TypeArgs own) {
  types::TypeArgs outer = container ? types::ty::type_args(db, container) : types::TypeArgs();
  size_t n = types::type_args::len(db, outer);
  if (n == 0) return {own, 0};
  // A non-generic type inside a generic one shares the outer list, and all of it counts as
  // inherited.
  if (!own) return {outer, capped(n)};
  std::vector<Ty> all(types::type_args::items(db, outer).begin(), types::type_args::items(db, outer).end());
  for (Ty t : types::type_args::items(db, own)) all.push_back(t);
  return {types::type_args::create(db, std::move(all)), capped(n)};
}

// Gathers the types of the symbol's own parameters and adds the container's. An empty symbol has
// no own parameters and gets the container's alone.
TypeArgsWithInherited type_args_for(Sema& sema, Sym sym) {
  types::Db& db = sema.db();
  types::TypeArgs own;
  if (sym) {
    std::vector<Ty> items;
    bool complete = true;
    for (Sym p : types::sym::type_params(db, sym)) {
      Ty t = types::sym::ty(db, p);
      if (!t) complete = false;
      items.push_back(t);
    }
    // The own list is used whole or not at all: one parameter without a type would leave an empty
    // entry in it.
    if (complete && !items.empty()) own = types::type_args::create(db, std::move(items));
  }
  return type_args_of(db, sema.current_container(), own);
}

Ty make_object_type(Sema& sema, Sym sym, types::ObjectKind kind) {
  types::Db& db = sema.db();
  // A forward declaration already made the type.
  if (sym) {
    // The kind argument has no effect in this case, and no second definition is made.
    if (Ty existing = types::sym::ty(db, sym)) return existing;
  }
  TypeArgsWithInherited args;
  if (sym) {
    args = type_args_for(sema, sym);
  } else {
    args = type_args_of(db, sema.current_container(), types::TypeArgs());
    if (!args.args && kind == types::ObjectKind::Record) {
      // An anonymous record may stand where type parameters are in scope but no container carries
      // them yet. It then takes the parameters from that scope, and all of them count as
      // inherited.
      if (auto* tp = std::get_if<sc::WithTypeParams>(&sema.scope(sema.current_scope()))) {
        std::vector<Ty> items;
        bool complete = true;
        for (const auto& e : tp->type_params) {
          Ty t = types::sym::ty(db, e.value);
          if (!t) complete = false;
          items.push_back(t);
        }
        if (complete && !items.empty()) {
          // The count must be read before the vector is moved into the list on the next line.
          args.inherited = capped(items.size());
          args.args = types::type_args::create(db, std::move(items));
        }
      }
    }
  }
  types::ObjectDefData d;
  d.kind = kind;
  d.type_arg_offset = args.inherited;
  // The definition is created first because the type's data holds a handle to it. The setters
  // later change the definition through that handle and leave the type alone.
  types::ObjectDef def = types::object_def::create(db, std::move(d));
  Ty t = make(sema, sym, td::Object{args.args, def});
  sema.note_special_type(sym, t);
  // find_helper reads the unit's helper list for units that use this one.
  if (types::is_helper(kind)) sema.unit_services().add_unit_helper(sema.unit(), t);
  return t;
}

// Gives the open object type the default ancestor for its kind. It writes the same field as
// set_ancestor without looking at the old value, so whichever of the two is called last wins.
void apply_implicit_ancestor(Sema& sema) {
  uint8_t special = 0;
  switch (current_def(sema).kind) {
    case types::ObjectKind::Class: special = 4; break;
    case types::ObjectKind::Interface: special = 5; break;
    case types::ObjectKind::DispInterface: special = 6; break;
    case types::ObjectKind::ClassHelper:
    case types::ObjectKind::RecordHelper: special = 7; break;
    case types::ObjectKind::Object:
    // Objects and records have no default ancestor, so the field is left as it was.
    case types::ObjectKind::Record: return;
  }
  Ty ancestor = sema.special_type(special);
  // TObject, IInterface, ... themselves have no ancestor.
  if (ancestor == sema.current_container()) return;
  current_def(sema).ancestor = ancestor;
}

void set_ancestor(Sema& sema, Ty ancestor) { current_def(sema).ancestor = ancestor; }

// Replaces the whole list, whereas the add functions below append to theirs.
void set_interfaces(Sema& sema, std::vector<Ty> interfaces) { current_def(sema).interfaces = std::move(interfaces); }

// Resolves a generic instance first, so that the definition and the unit scope's map both refer to
// the resolved type rather than to the by-name reference.
void set_helper_target(Sema& sema, Ty target) {
  Ty resolved = types::ty::resolve_generic_instance(sema.db(), target);
  current_def(sema).helper_target = resolved;
  auto* unit = std::get_if<sc::Unit>(&sema.scope(1));
  if (!unit) support::panic("Expect global scope");
  // The open scope is the helper's, so the current container is the helper. A second helper for
  // the same target overwrites the first in this map.
  unit->helpers.map[resolved.value] = sema.current_container().value;
}

void set_default_property(Sema& sema, Sym property) { current_def(sema).default_property = property; }

void add_method_resolution(Sema& sema, Ty interface_ty, std::string_view interface_member,
                           std::string_view implementing_routine) {
  current_def(sema).method_resolutions.push_back(
      types::MethodResolution{interface_ty, wisp::WispText(interface_member), wisp::WispText(implementing_routine)});
}

void add_delegated_interface(Sema& sema, Ty interface_ty) {
  // Unlike the other setters, this one quietly does nothing outside an object scope or for an
  // empty type.
  if (!interface_ty || !std::holds_alternative<sc::Object>(sema.scope(sema.current_scope()))) return;
  current_def(sema).delegated_interfaces.push_back(interface_ty);
}

// Masking with 7 keeps the shift inside the flag byte, so 10 sets bit 2. Bits set earlier are
// kept.
void set_object_def_flag(Sema& sema, uint8_t bit) { current_def(sema).flags |= static_cast<uint8_t>(1u << (bit & 7)); }

// Byte 0 leaves the scoped state unset, which differs from the false that 1 gives; 2 gives true.
// The bounds keep their defaults here.
Ty make_enum_type(Sema& sema, Sym sym, uint8_t scope_byte) {
  types::EnumDefData ed;
  // The byte as the parser passes it: 0 anonymous, 1 named, 2 scoped.
  if (scope_byte != 0) ed.scoped = scope_byte == 2;
  types::EnumDef def = types::enum_def::create(sema.db(), std::move(ed));
  td::Ordinal o;
  o.repr = types::OrdRepr::I32;
  o.kind = types::OrdinalKind::Enumeration;
  o.detail = 1;
  o.enumeration = def;
  return make(sema, sym, o);
}

// Takes kind and representation from the type of the low bound, or of the high bound if the low
// one has none. If there is no ordinal base, the result is a 32-bit Integer.
Ty make_subrange_type(Sema& sema, Sym sym, const Bound& low, const Bound& high) {
  td::Ordinal o;
  o.repr = types::OrdRepr::I32;
  o.kind = types::OrdinalKind::Integer;
  Ty base = low.ty ? low.ty : high.ty;
  if (auto* b = types::ty::get_if<td::Ordinal>(sema.db(), base)) {
    o.repr = b->repr;
    o.kind = b->kind;
    if (b->kind == types::OrdinalKind::Enumeration) {
      // Sharing the enumeration's definition ties the subrange to its base. Detail 0 tells it
      // apart from the enumeration itself, which has 1.
      o.enumeration = b->enumeration;
      o.detail = 0;
    } else {
      o.detail = b->detail;
    }
  }
  std::optional<int64_t> lo = low.value ? low.value->char_code() : std::nullopt;
  std::optional<int64_t> hi = high.value ? high.value->char_code() : std::nullopt;
  // A single known bound is not stored: with the low one unknown and the high one 9, both keep
  // their defaults.
  if (lo && hi) {
    o.low = *lo;
    o.high = *hi;
  }
  return make(sema, sym, o);
}

// The target may still be a by-name reference to a type declared later in the section, in which
// case it is replaced when the section ends.
Ty make_pointer_type(Sema& sema, Sym sym, Ty target) { return make(sema, sym, td::Pointer{target}); }
Ty make_file_type(Sema& sema, Sym sym, Ty element) { return make(sema, sym, td::File{element}); }
Ty make_set_type(Sema& sema, Sym sym, Ty element) { return make(sema, sym, td::Set{element}); }
Ty make_array_type(Sema& sema, Sym sym, Ty index, Ty element) { return make(sema, sym, td::Array{index, element}); }
// An empty index type marks the array as dynamic; open arrays get a real index type from
// open_index_type instead.
Ty make_dynamic_array_type(Sema& sema, Sym sym, Ty element) { return make(sema, sym, td::Array{Ty(), element}); }

Ty open_index_type(Sema& sema) {
  const auto& opts = sema.compiler_options();
  // Both conditions are needed for a 64-bit index: a version index of at least 20 and a 64-bit
  // platform.
  bool wide = env::index_of(opts.version) >= 20 && is_64bit(static_cast<uint8_t>(opts.platform));
  return sema.db().open_index_type(wide ? types::OrdRepr::I64 : types::OrdRepr::I32);
}

Ty make_open_array_type(Sema& sema, Ty element) { return make(sema, Sym(), td::Array{open_index_type(sema), element}); }

Ty make_array_of_const_type(Sema& sema) {
  Ty index = open_index_type(sema);
  return make(sema, Sym(), td::Array{index, sema.special_type(2)});
}

Ty make_short_string_type(Sema& sema, Sym sym, const std::optional<utils::ConstValue>& length) {
  uint8_t len = 0;
  if (length && length->is_integral()) {
    int64_t v = length->kind() == utils::ConstKind::Integer ? length->as_integer() : length->as_int64();
    // Out-of-range values leave the length at 0 instead of being cut to a byte: 255 is kept, while
    // 300 gives 0, not 44.
    if (v >= 0 && v < 256) len = static_cast<uint8_t>(v);
  }
  return make(sema, sym, td::String{types::StringKind::ShortString, len, 0});
}

Ty make_code_page_string_type(Sema& sema, Sym sym, const std::optional<utils::ConstValue>& code_page) {
  uint16_t cp = 0;
  if (code_page && code_page->is_integral()) {
    int64_t v = code_page->kind() == utils::ConstKind::Integer ? code_page->as_integer() : code_page->as_int64();
    // 65535 is the last value accepted; 65536 and negative values leave the code page at 0.
    if (v >= 0 && v <= 0xFFFF) cp = static_cast<uint16_t>(v);
  }
  return make(sema, sym, td::String{types::StringKind::AnsiString, 0, cp});
}

Ty make_class_ref_type(Sema& sema, Sym sym, Ty class_ty) { return make(sema, sym, td::ClassRef{class_ty}); }

// Copies the data but not the identity: the new type belongs to the current container and the
// given symbol. A copied object or procedure type holds the same definition handle as its source.
// An empty source gives an Error type.
Ty copy_type(Sema& sema, Sym sym, Ty source) {
  types::TyData data = source ? types::ty::data(sema.db(), source) : types::TyData(td::Error{});
  return make(sema, sym, std::move(data));
}

Ty make_opaque_type(Sema& sema, Sym sym) { return make(sema, sym, td::Error{}); }

// Creates the symbol of one parameter under its owner and records its name's location. A parameter
// without a type becomes untyped, and one declared in the interface part carries the interface
// flag.
Sym declare_param(Sema& sema, Sym owner, const ParamDecl& param) {
  types::Db& db = sema.db();
  // The parameter's attributes are not kept.
  Sym s = types::sym::create(db, types::sym_name::create(db, param.name),
                             types::sym_kind::Param{param.modifier, param.default_value}, types::Visibility::Public,
                             sema.implementation() ? 0 : types::sym_flag::kInterface,
                             param.ty ? param.ty : sema.untyped_type(), owner);
  sema.add_loc(s, param.name_start, param.name_start + param.name_len, param.name_start, param.name_len);
  // The source text of the default is stored separately from its value, and only when both are
  // present.
  if (param.default_value && !param.default_text.empty())
    sema.unit_services().set_decl_text(sema.unit(), s, types::DeclTextKind::DefaultValue, param.default_text);
  if (param.at_cursor) sema.kibitz_context().sym = s;
  return s;
}

// Builds a procedure type and, when there is a symbol, also updates that symbol's flags. The
// parameter symbols are created here with the routine as owner, so calling this twice for one
// routine would declare them twice.
Ty make_proc_type(Sema& sema, Sym sym, const Signature& sig) {
  types::Db& db = sema.db();
  uint16_t directives = sig.directives;
  if (sym) {
    uint16_t flags = sig.extra_flags;
    if (directives & types::proc_directive::kOverload) flags |= types::sym_flag::kOverload;
    if (directives & types::proc_directive::kOverride) flags |= types::sym_flag::kOverride;
    types::sym::add_flags(db, sym, flags);
    // Tests for an absent list, not an empty one. The directive added below makes the type a
    // method pointer, which type_size counts as two pointers.
    if (sig.kind == types::MethodKind::ClassOperator && !sig.params) {
      std::string_view name = types::sym::name_text(db, sym).view();
      if (support::names_equal(name, "&op_Initialize") || support::names_equal(name, "&op_Finalize"))
        directives |= types::proc_directive::kOfObject;
    }
  }
  types::ProcDefData pd;
  pd.kind = sig.kind;
  if (sig.params) {
    size_t required = 0;
    for (const ParamDecl& p : *sig.params) {
      // The minimum is the number of parameters without a default and the maximum is all of them:
      // (a; b = 1) gives 1 and 2. With no list the arity keeps its default.
      if (!p.default_value) ++required;
      pd.params.push_back(declare_param(sema, sym, p));
    }
    pd.arity = types::ArityBounds{capped(required), capped(sig.params->size())};
  }
  pd.result = sig.result;
  pd.convention = sig.convention;
  pd.directives = directives;
  TypeArgsWithInherited args = type_args_for(sema, sym);
  pd.type_arg_offset = args.inherited;
  types::ProcDef def = types::proc_def::create(db, std::move(pd));
  return make(sema, sym, td::Procedure{args.args, def});
}

// Describes an indexed property as a function from its index parameters to the property's type.
// The property symbol ends up with this signature as its type, and the plain property type is kept
// only as the result.
Ty make_property_signature(Sema& sema, Sym property, const std::vector<ParamDecl>& index_params, Ty property_ty) {
  types::Db& db = sema.db();
  types::ProcDefData pd;
  pd.kind = types::MethodKind::Function;
  for (const ParamDecl& p : index_params) pd.params.push_back(declare_param(sema, property, p));
  pd.result = property_ty;
  pd.directives = types::proc_directive::kIndexedProperty;
  TypeArgsWithInherited args = type_args_for(sema, property);
  pd.type_arg_offset = args.inherited;
  // Both bounds are the full count, so a default on an index parameter does not lower the minimum.
  pd.arity = types::ArityBounds{capped(index_params.size()), capped(index_params.size())};
  types::ProcDef def = types::proc_def::create(db, std::move(pd));
  return make(sema, property, td::Procedure{args.args, def});
}

namespace {

// Indexed by platform number; the length has to match the platform < 13 check where it is read.
constexpr uint8_t kExtendedSize[13] = {10, 8, 8, 16, 16, 8, 8, 8, 16, 8, 8, 8, 16};

// Comparing with the room left above a avoids the overflow itself. Once a total reaches the
// maximum it stays there.
uint32_t saturating_add(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

// The size of a type that is not a record or object (those are walked by
// type_size), or none for a record or object.
std::optional<uint32_t> flat_size(types::Db& db, const types::TyData& data, uint8_t platform) {
  const bool wide = is_64bit(platform);
  const uint32_t ptr = wide ? 8 : 4;
  switch (types::tag_of(data)) {
    case types::TyTag::Ordinal: return types::size_in_bytes(std::get<td::Ordinal>(data).repr);
    case types::TyTag::Real:
      switch (std::get<td::Real>(data).kind) {
        case types::RealKind::Single: return 4;
        // The range check keeps unknown platform numbers from reading past the table; they get 10.
        case types::RealKind::Extended: return platform < 13 ? kExtendedSize[platform] : 10;
        case types::RealKind::Real48: return 6;
        default: return 8;
      }
    case types::TyTag::Set: return 4;
    case types::TyTag::Array:
    case types::TyTag::ClassRef:
    case types::TyTag::Pointer: return ptr;
    case types::TyTag::String: {
      const auto& s = std::get<td::String>(data);
      return s.kind == types::StringKind::ShortString ? uint32_t{s.max_len} : ptr;
    }
    case types::TyTag::Object: {
      types::ObjectKind kind = types::object_def::kind(db, std::get<td::Object>(data).def);
      // Variables of the other kinds, such as classes and interfaces, hold a reference. Only
      // Object and Record are stored in place and need their fields added up.
      if (kind != types::ObjectKind::Object && kind != types::ObjectKind::Record) return ptr;
      return std::nullopt;
    }
    case types::TyTag::Procedure: {
      types::ProcDef def = std::get<td::Procedure>(data).def;
      // A procedure type without a definition counts as a plain pointer.
      bool method = def && (types::proc_def::directives(db, def) & types::proc_directive::kOfObject) != 0;
      return method ? 2 * ptr : ptr;
    }
    case types::TyTag::File: return wide ? 616 : 592;
    case types::TyTag::Text: return wide ? 754 : 730;
    case types::TyTag::Variant: return wide ? 24 : 16;
    default: return 0;
  }
}

}  // namespace

// Records nest as deep as the source declares them, so the walk keeps its
// own stack, and a record met again (a shared field type) reuses its size.
// A record on the current path (a cycle through an unfinished type) adds
// nothing.
std::optional<uint32_t> type_size(types::Db& db, Ty t, uint8_t platform) {
  // A type named from a used unit is a by-name reference until resolved.
  auto resolve = [&](Ty x) {
    if (x && types::ty::tag(db, x) == types::TyTag::GenInst) x = types::ty::resolve_generic_instance_deep(db, x);
    return x;
  };
  t = resolve(t);
  if (!t) return std::nullopt;
  // Whatever gets past this line is a Record or Object, which is why push can take the object data
  // without a check.
  if (auto flat = flat_size(db, types::ty::data(db, t), platform)) return flat;

  // The position is an index rather than an iterator, because the member list is fetched afresh at
  // each step.
  struct Frame {
    Ty record;
    types::ObjectDef def;
    size_t next = 0;
    uint32_t total = 0;
  };
  // done maps a finished record to its size, while on_path holds the records still open on the
  // stack. A record moves from the second to the first when its last member has been handled.
  std::unordered_map<uint32_t, uint32_t> done;
  std::unordered_set<uint32_t> on_path;
  std::vector<Frame> stack;
  auto push = [&](Ty record) {
    on_path.insert(record.value);
    stack.push_back(Frame{record, std::get<td::Object>(types::ty::data(db, record)).def});
  };
  push(t);
  uint32_t result = 0;
  while (!stack.empty()) {
    // This reference is valid only until the stack changes: a push may move the frames, so nothing
    // may use it afterwards in the same step.
    Frame& f = stack.back();
    // Looked up again each step: resolving a field's type may add types.
    const auto& members = types::object_def::members(db, f.def);
    if (f.next == members.size()) {
      // Copied because the next line destroys the frame that f refers to.
      const Frame finished = f;
      stack.pop_back();
      on_path.erase(finished.record.value);
      done.emplace(finished.record.value, finished.total);
      if (stack.empty()) result = finished.total;
      else stack.back().total = saturating_add(stack.back().total, finished.total);
      continue;
    }
    // The index advances before any push, so when a nested record finishes, its parent goes on
    // with the following member.
    Sym member = (members.begin() + static_cast<std::ptrdiff_t>(f.next++))->value;
    auto* field = std::get_if<types::sym_kind::Field>(&types::sym::kind(db, member));
    // Other members and class fields take no room in an instance.
    if (!field || field->is_class) continue;
    Ty ft = resolve(types::sym::ty(db, member));
    if (!ft) continue;
    if (auto flat = flat_size(db, types::ty::data(db, ft), platform)) {
      f.total = saturating_add(f.total, *flat);
    } else if (auto it = done.find(ft.value); it != done.end()) {
      // For a record with fields A and B of one 4-byte record type, A walks that type and B takes
      // the 4 from here, giving 8.
      f.total = saturating_add(f.total, it->second);
    } else if (!on_path.contains(ft.value)) {
      // Adds nothing yet; the nested total reaches this frame when the nested record is popped.
      push(ft);
    }
  }
  return result;
}

}  // namespace korvex::sema
