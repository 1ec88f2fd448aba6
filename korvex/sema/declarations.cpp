/*
 * Turns the names the parser reads into symbols and completes them as more becomes known.
 * declare_symbol builds a symbol, attaches its attributes and comment and enters it into a scope;
 * the setters then supply its type, value and flags. For an implementation heading,
 * find_method_for_impl looks up the name and find_overload_by_signature walks the overload chain
 * that declare_symbol linked. The state lives in Sema and its Db: the scopes, the pending bodies,
 * and the kibitz context, which receives the symbol at the cursor.
 */
#include "korvex/sema/declarations.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "korvex/types/relations.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace sk = types::sym_kind;
namespace sc = types::sema_scope;

namespace {

// Outside the implementation part a symbol gets kInterface. The answer depends on where the parser
// stands now, so it must be asked while the declaration is being made.
uint16_t interface_bit(Sema& sema) { return sema.implementation() ? 0 : types::sym_flag::kInterface; }

// One bit per DeclKind, counted from the enum's order: 2 to 5 and 7 to 9, that is Const,
// TypedConst, ResourceString, Type, Field, Method and Property. Field is 7, and 0x3BC >> 7 is 7,
// whose low bit is set; EnumValue is 6, and 0x3BC >> 6 is 14, whose low bit is clear, so it
// becomes Public. Reordering DeclKind means recomputing the mask.
constexpr uint32_t kDefaultVisibilityKinds = 0x3BC;

// The meaning of `sub` depends on the kind. Method and Param clamp it before the cast, so a larger
// number becomes 8 or 3. A Type's arity is not kept here; declare_symbol puts it into the scope
// key instead.
types::SymKind kind_for(DeclKind kind, uint8_t sub) {
  switch (kind) {
    case DeclKind::Var: return sk::Var{};
    case DeclKind::ThreadVar: return sk::ThreadVar{};
    case DeclKind::Const:
    case DeclKind::EnumValue: return sk::Constant{};
    case DeclKind::TypedConst: return sk::TypedConstant{};
    case DeclKind::ResourceString: return sk::ResourceString{};
    case DeclKind::Type: return sk::Type{};
    case DeclKind::Field: return sk::Field{sub == 1};
    case DeclKind::Method: return sk::Method{static_cast<types::MethodKind>(std::min<uint8_t>(sub, 8)), Sym()};
    case DeclKind::Property: return sk::Property{sub == 1, Sym()};
    case DeclKind::Param: return sk::Param{static_cast<types::ParamModifier>(std::min<uint8_t>(sub, 3)), {}};
    case DeclKind::TypeParam: return sk::TypeParam{sub};
    case DeclKind::Label: return sk::Label{};
  }
  return sk::Error{};
}

// Type parameters may only be declared while their own scope is innermost. Any other scope there
// is a caller's mistake in the order of calls, hence the panic instead of a reported error.
sc::WithTypeParams& type_params_scope(Sema& sema) {
  auto* tp = std::get_if<sc::WithTypeParams>(&sema.scope(sema.scope_count()));
  if (!tp) support::panic("Expect WithTypeParams scope");
  return *tp;
}

// Offsets are unsigned, so an end before the start would wrap to a huge length: start 10 with end
// 8 is reported with length 0.
void report_redeclared(Sema& sema, uint32_t start, uint32_t end, std::string name) {
  sema.report_error(start, end >= start ? end - start : 0, syntax::diag::IdentifierRedeclared{std::move(name)});
}

// Ordinals are one byte: a parameter past the 256th is reported and dropped.
constexpr size_t kMaxTypeParams = 256;

void report_too_many_type_params(Sema& sema, const DeclName& name) {
  sema.report_error(name.start, name.end >= name.start ? name.end - name.start : 0,
                    syntax::diag::UserMessage{lexer::MessageKind::Error,
                                              fmt::format("Too many type parameters (more than {})", kMaxTypeParams)});
}

// Symbol and type refer to each other: the type is created from an existing symbol, and only then
// can the symbol be given its type.
Ty make_gen_param(Sema& sema, Sym sym, uint8_t ordinal, std::vector<Ty> constraints = {}, uint8_t keywords = 0) {
  Ty t = types::ty::create(sema.db(), sym, types::ty_data::GenParam{ordinal, std::move(constraints), keywords},
                           sema.current_container());
  types::sym::set_ty(sema.db(), sym, t);
  return t;
}

}  // namespace

// Works in a fixed order: final name, symbol, attributes and comment, then the scope entry. The
// symbol is returned even when the name clashes, so the caller can go on with it. It has no type
// yet.
Sym declare_symbol(Sema& sema, const DeclPrefix& prefix, const DeclName& name, DeclKind kind, uint8_t sub_kind) {
  types::Db& db = sema.db();
  std::string stored(name.text.view());
  if (kind == DeclKind::Method) {
    // Special methods are stored under a derived name, and both the symbol and the scope key use
    // it. find_overload_by_signature relies on this when it compares against names such as
    // &op_Implicit.
    uint8_t special = types::special_method_kind(static_cast<types::MethodKind>(std::min<uint8_t>(sub_kind, 8)));
    if (special != types::kSpecialNone) {
      if (auto s = types::special_method_sym_name(special, name.text.view())) stored = std::move(*s);
    }
  }
  types::SymName sym_name = types::sym_name::create(db, stored);
  types::Visibility vis = ((kDefaultVisibilityKinds >> static_cast<uint8_t>(kind)) & 1u) != 0
                              ? sema.default_visibility()
                              : types::Visibility::Public;
  Ty container = sema.current_container();
  Sym parent = container ? types::ty::declaring_sym(db, container) : Sym();
  Sym n = types::sym::create(db, sym_name, kind_for(kind, sub_kind), vis, interface_bit(sema), Ty(), parent);
  if (!prefix.attributes.empty()) db.specify_sym_attrs(n, prefix.attributes);
  if (prefix.doc_start != 0) sema.unit_services().set_doc_comment(sema.unit(), n, prefix.doc_start, prefix.doc_end);
  if (name.at_cursor) {
    support::log::debug("korvex_sema::decl", "kibitz symbol {}", name.text.view());
    sema.kibitz_context().sym = n;
  }

  Sym previous;
  if (kind == DeclKind::TypeParam) {
    // Both ways of entering a name replace an existing entry and hand back the one that was there,
    // which decides below between an overload and a clash.
    previous = type_params_scope(sema).type_params.insert(types::NameKey{wisp::WispText(stored), 0}, n);
  } else {
    // Only types are keyed by arity, so a type with one parameter and one with none can share a
    // name. A generic method is entered under arity 0, which find_method_for_impl has to allow
    // for.
    uint8_t arity = kind == DeclKind::Type ? sub_kind : 0;
    previous = sema.declare_in_current_scope(wisp::WispText(stored), arity, n);
  }
  if (previous) {
    const types::SymKind& nk = types::sym::kind(db, n);
    const types::SymKind& pk = types::sym::kind(db, previous);
    if ((types::kind_is_method(nk) && types::kind_is_method(pk)) ||
        (types::kind_is_property(nk) && types::kind_is_property(pk))) {
      // The newest overload heads the chain: after declaring A and then B under one name, the
      // scope holds B and B's next is A. Two methods or two properties chain; a method and a
      // property clash.
      types::sym::set_next_overload(db, n, previous);
    } else {
      report_redeclared(sema, name.start, name.end, stored);
    }
  }
  return n;
}

void declare_type_param(Sema& sema, const std::vector<DeclName>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // The ordinal must fit one byte. Index 255 is the last one accepted; the first name past it is
    // reported once and the rest are dropped without further errors.
    if (i >= kMaxTypeParams) {
      report_too_many_type_params(sema, params[i]);
      break;
    }
    auto ordinal = static_cast<uint8_t>(i);
    Sym n = declare_symbol(sema, DeclPrefix{}, params[i], DeclKind::TypeParam, ordinal);
    make_gen_param(sema, n, ordinal);
    type_params_scope(sema).type_params.insert(types::NameKey{types::sym::name_text(sema.db(), n), 0}, n);
  }
}

// Two numberings are in play: the symbol's ordinal counts from 0 within this list, while the
// type's ordinal starts after the parent type's arguments. With two arguments on the parent and
// the groups K and V, the symbols get 0 and 1 and their types 2 and 3.
std::vector<Sym> declare_generic_params(Sema& sema, Sym owner, const std::vector<std::vector<GenericParam>>& groups) {
  types::Db& db = sema.db();
  size_t base = 0;
  if (Sym parent = owner ? types::sym::parent(db, owner) : Sym()) {
    if (Ty pt = types::sym::ty(db, parent)) base = types::type_args::len(db, types::ty::type_args(db, pt));
  }
  std::vector<Sym> list;
  size_t i = 0;
  bool full = false;
  for (const auto& group : groups) {
    for (const GenericParam& p : group) {
      // The limit applies to the shifted number, since base + i is what gets cast to one byte.
      // With a base of 250 only six parameters fit.
      if (base + i >= kMaxTypeParams) {
        report_too_many_type_params(sema, p.name);
        full = true;
        break;
      }
      DeclPrefix prefix;
      prefix.attributes = p.attributes;
      Sym n = declare_symbol(sema, prefix, p.name, DeclKind::TypeParam, static_cast<uint8_t>(i));
      list.push_back(n);
      make_gen_param(sema, n, static_cast<uint8_t>(base + i), p.constraints, p.keyword_constraints);
      ++i;
    }
    // The inner break leaves just one group; without this one, each later group would report the
    // same error again.
    if (full) break;
  }
  db.specify_sym_type_params(owner, list);
  return list;
}

// Enters the method straight into the object's member table, so no overload is chained and no
// clash is reported. The object scope must be the current one, or this panics. The symbol still
// needs a type from the caller.
Sym declare_invoke(Sema& sema, Sym owner, types::MethodKind kind) {
  types::Db& db = sema.db();
  auto* o = std::get_if<sc::Object>(&sema.scope(sema.current_scope()));
  if (!o) support::panic("Expect object scope");
  types::ObjectDef def = o->def;
  Sym s = types::sym::create(db, types::sym_name::create(db, "Invoke"), sk::Method{kind, Sym()},
                             types::Visibility::Public, types::sym_flag::kImplicitRoutine | interface_bit(sema), Ty(),
                             owner);
  db.modify_object_def(def).members.insert(types::NameKey{wisp::WispText("Invoke"), 0}, s);
  return s;
}

// Makes an enum value visible by its bare name in the unit's table. The copy is a symbol of its
// own with the unit as parent, so value, type, comment and locations are all carried over. Set the
// value's type and constant first: later changes to it do not reach the copy, and a missing
// constant is stored as an error value.
Sym declare_unit_enum_value(Sema& sema, Sym value, uint32_t start, uint32_t end) {
  types::Db& db = sema.db();
  UnitServices& units = sema.unit_services();
  const utils::ConstValue* v = types::sym::const_value(db, value);
  Sym copy = types::sym::create(db, types::sym::name(db, value), sk::Constant{v ? *v : utils::ConstValue::error()},
                                types::Visibility::Public, types::sym_flag::kEnumMemberCopy | interface_bit(sema),
                                types::sym::ty(db, value), units.unit_decl(sema.unit()));
  const wisp::WispText& name = types::sym::name_text(db, value);
  if (units.unit_table(sema.unit()).insert(types::NameKey{name, 0}, copy))
    report_redeclared(sema, start, end, std::string(name.view()));
  // The copy's documentation comment is the value's; the database reads it
  // by symbol, so the copy gets its own entry.
  if (auto doc = db.unit_doc_comment(sema.unit(), value))
    units.set_doc_comment(sema.unit(), copy, doc->pos, doc->pos + doc->len);
  // The copy is found where the value is.
  UnitLocTable& locs = sema.loc_table();
  if (const source::LocKeyEntry* e = locs.find(value)) {
    // Copied out of the table before the loop, because add_for_key writes to the same table and
    // `e` points into it.
    const source::LocKeyEntry entry = *e;
    for (source::LocId id : {entry.first, entry.latest}) {
      if (!id) continue;
      const auto r = locs.record(id);
      locs.add_for_key(copy, r.a, r.b, r.c, r.d);
    }
  }
  return copy;
}

void set_sym_type(Sema& sema, Sym sym, Ty ty) { types::sym::set_ty(sema.db(), sym, ty); }

// Only constants and resource strings hold a value here; for any other kind, typed constants
// included, the call stores nothing.
void set_sym_value(Sema& sema, Sym sym, std::optional<utils::ConstValue> value) {
  if (!value) return;
  types::SymKind& kind = sema.db().modify_sym(sym).kind;
  if (auto* c = std::get_if<sk::Constant>(&kind)) {
    c->value = std::move(*value);
  } else if (auto* r = std::get_if<sk::ResourceString>(&kind)) {
    r->value = std::move(*value);
  }
}

void set_enum_value(Sema& sema, Sym sym, utils::ConstValue value) {
  // Read before the value is moved away in the next statement.
  std::optional<int32_t> code = value.char_code_checked();
  set_sym_value(sema, sym, std::move(value));
  if (!code) return;
  Ty t = types::sym::ty(sema.db(), sym);
  if (!t || !types::ty::get_if<types::ty_data::Ordinal>(sema.db(), t)) return;
  auto& o = std::get<types::ty_data::Ordinal>(sema.db().modify_ty(t).data);
  // The ordinal type's range only ever widens: at 0..2, a value of 7 makes it 0..7, and a
  // following 1 leaves it so. The symbol's type must therefore be set before its value, or the
  // range misses it.
  o.low = std::min<int64_t>(o.low, *code);
  o.high = std::max<int64_t>(o.high, *code);
}

void sym_set_flags(Sema& sema, Sym sym, uint16_t bits) { types::sym::add_flags(sema.db(), sym, bits); }

// The three functions here share one collection keyed by the raw symbol value, so each overload is
// tracked separately and must be removed with the symbol it was added under.
void add_pending_body(Sema& sema, Sym sym) { sema.pending_bodies().insert(sym.value); }
void remove_pending_body(Sema& sema, Sym sym) { sema.pending_bodies().erase(sym.value); }
bool has_pending_body(Sema& sema, Sym sym) { return sema.pending_bodies().contains(sym.value); }

// A missing type, or one without a procedure definition, counts as not abstract.
bool routine_is_abstract(Sema& sema, Ty proc_ty) {
  types::ProcDef def = proc_ty ? types::ty::proc_def(sema.db(), proc_ty) : types::ProcDef();
  return def && (types::proc_def::directives(sema.db(), def) & types::proc_directive::kAbstract) != 0;
}

// Tries the written arity first, then arity 0, where generic methods are entered. The second
// result counts only if it is a method, so that a heading with type arguments does not settle on a
// field or property of that name.
Sym find_method_for_impl(Sema& sema, Ty scope_ty, const DeclName& name, uint8_t arity) {
  LookupResult r = sema.lookup(scope_ty, name.text.view(), arity, 0);
  if (r.sym || arity == 0) return r.sym;
  LookupResult again = sema.lookup(scope_ty, name.text.view(), 0, 0);
  return again.sym && types::kind_is_method(types::sym::kind(sema.db(), again.sym)) ? again.sym : Sym();
}

Ty object_type_of_sym(Sema& sema, Sym sym) {
  Ty t = sym ? types::sym::ty(sema.db(), sym) : Ty();
  return types::ty::get_if<types::ty_data::Object>(sema.db(), t) ? t : Ty();
}

// Returns the type of the first match, starting at `first` and going to older overloads. Parameter
// types must agree in number and order; names and modifiers are not compared. A heading without a
// list is treated as an empty one and so matches only a routine without parameters.
Ty find_overload_by_signature(Sema& sema, Sym first, const std::optional<std::vector<Ty>>& params, Ty result) {
  types::Db& db = sema.db();
  static const std::vector<Ty> kNone;
  const std::vector<Ty>& heading = params ? *params : kNone;
  for (Sym cand : types::OverloadChain(types::with_db(db, first))) {
    auto* m = std::get_if<sk::Method>(&types::sym::kind(db, cand));
    Ty t = types::sym::ty(db, cand);
    // A chain member that is no method or has no type yet ends the whole search, while one without
    // a procedure definition is merely passed over.
    if (!m || !t) return Ty();
    types::ProcDef def = types::ty::proc_def(db, t);
    if (!def) continue;
    std::string_view name = types::sym::name_text(db, cand).view();
    bool conversion = m->kind == types::MethodKind::ClassOperator &&
                      (support::names_equal(name, "&op_Implicit") || support::names_equal(name, "&op_Explicit"));
    const auto& declared = types::proc_def::data(db, def).params;
    if (declared.size() != heading.size()) continue;
    bool match = true;
    for (size_t i = 0; i < heading.size() && match; ++i) {
      Ty pt = types::sym::ty(db, declared[i]);
      match = pt && heading[i] && types::ty::same_type(db, pt, heading[i]);
    }
    // Conversion operators may differ in their result alone, so for them the result type must
    // agree as well; two missing results also agree.
    if (match && conversion) {
      Ty r = types::proc_def::result_ty(db, def);
      match = (!r && !result) || (r && result && types::ty::same_type(db, r, result));
    }
    if (match) return t;
  }
  return Ty();
}

// Parameters are paired by name, not by position, and a heading name that matches no declared
// parameter is passed over.
void add_param_impl_locs(Sema& sema, Ty proc_ty, const std::vector<DeclName>& heading_params) {
  types::Db& db = sema.db();
  types::ProcDef def = proc_ty ? types::ty::proc_def(db, proc_ty) : types::ProcDef();
  if (!def) return;
  const std::vector<Sym> declared = types::proc_def::data(db, def).params;
  for (const DeclName& p : heading_params) {
    auto it = std::find_if(declared.begin(), declared.end(), [&](Sym d) {
      return support::names_equal(types::sym::name_text(db, d).view(), p.text.view());
    });
    if (it == declared.end()) continue;
    const uint32_t len = p.end >= p.start ? p.end - p.start : 0;
    sema.add_loc(*it, p.start, p.end, p.start, len);
    // The implementing heading's own parameter names the declared one.
    if (p.at_cursor) sema.kibitz_context().sym = *it;
  }
}

Sym lookup_name_at(Sema& sema, const DeclName& name) {
  Sym s = sema.lookup_in_current_scope(name.text.view(), 0);
  // Set even when the lookup found nothing, so an unknown name at the cursor clears what an
  // earlier one left there.
  if (name.at_cursor) sema.kibitz_context().sym = s;
  return s;
}

types::Attribute new_attribute(Ty ty, std::vector<types::AttributeArg> args) {
  args.shrink_to_fit();
  return types::Attribute{std::move(args), ty};
}

// Both parts are always filled: a missing constant becomes the error value and a missing type a
// fresh error type.
types::AttributeArg new_attribute_arg(Sema& sema, std::optional<utils::ConstValue> value, Ty ty) {
  if (!ty) ty = types::ty::create(sema.db(), Sym(), types::ty_data::Error{}, sema.current_container());
  return types::AttributeArg{value ? std::move(*value) : utils::ConstValue::error(), ty};
}

}  // namespace korvex::sema
