/*
 * Appends source-like text for types and symbol declarations to a string the caller owns.
 * display_ty makes the central choice: a type with a declaring symbol is written by its name and
 * type arguments, one without by its structure. The structure writers go back through display_ty
 * for element, parameter and result types, so nested types stop at their names instead of being
 * expanded. write_sym_declaration writes what follows a symbol's name and goes straight to the
 * structure where the name would only be repeated. Writing a type may instantiate generics and so
 * create records, which is why records are copied before nested types are written.
 */
#include "korvex/display/ty_display.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "korvex/display/sym_names.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/type_param_binding.h"
#include "korvex/utils/const_value_format.h"
#include "korvex/utils/printable.h"
#include "korvex/utils/utf8.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::display {

namespace td = types::ty_data;
namespace sk = types::sym_kind;
using types::OrdinalKind;
using types::TyTag;

namespace {

bool is_untyped(Db& db, Ty t) { return types::ty::is_untyped(db, t); }

// The null test comes first, so a missing type counts as not procedural and its tag is never asked
// for.
bool is_procedural(Db& db, Ty t) { return t && types::ty::tag(db, t) == TyTag::Procedure; }

// A character bound of a subrange: quoted when it prints as itself, else
// "#" and the decimal code. A quote is doubled, as in source.
void write_char_bound(std::string& out, int64_t code, bool wide) {
  // Codes 32 to 126 are quoted for both character kinds: 65 gives 'A', 10 gives #10. Above that
  // only a wide character can be quoted, so 200 as a narrow character gives #200. The limit of
  // 0xFFFF keeps the cast to 16 bits from losing anything.
  bool quoted = code >= 32 && code <= 126;
  if (!quoted && wide && code >= 127 && code <= 0xFFFF)
    quoted = utils::is_printable_char16(static_cast<uint16_t>(code));
  if (!quoted) {
    out += '#';
    out += std::to_string(code);
    return;
  }
  out += '\'';
  // Code 39 therefore comes out as four quotes in a row.
  if (code == '\'')
    out += "''";
  else
    utils::append_utf8(out, static_cast<char32_t>(code));
  out += '\'';
}

// The first enumeration constant whose value has the ordinal `code`, from the
// front or from the back of the table.
Sym find_enum_constant(Db& db, types::EnumDef def, int64_t code, bool from_back) {
  const auto& entries = types::enum_def::data(db, def).members.entries();
  const utils::ConstValue wanted = utils::ConstValue::int64(code);
  auto matches = [&](Sym s) {
    const utils::ConstValue* v = types::sym::const_value(db, s);
    return v && utils::ConstValue::equals(*v, wanted);
  };
  // The direction matters when constants share a value. With A = 0, B = 1, C = 1, the range 0..1
  // must read A..C, so the high bound is searched from the back, while a low bound of 1 finds B
  // from the front.
  if (from_back) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (matches(it->value)) return it->value;
  } else {
    for (const auto& e : entries)
      if (matches(e.value)) return e.value;
  }
  // A null symbol tells write_ordinal that the bound has no name.
  return Sym();
}

// The enumeration a type declares as its own list of values (not a subrange
// of one): its values have the type itself.
types::EnumDef declared_enumeration(Db& db, Ty ty) {
  const auto* o = types::ty::get_if<td::Ordinal>(db, ty);
  if (!o || o->kind != OrdinalKind::Enumeration || !o->enumeration) return {};
  const types::EnumDef e = o->enumeration;
  const auto& entries = types::enum_def::data(db, e).members.entries();
  // A subrange such as Red..Green refers to the same list of values, but those values have the
  // type TColor, not the subrange, so the comparison fails and the caller writes bounds. An empty
  // list is turned away first because front() needs an entry.
  if (entries.empty() || types::sym::ty(db, entries.front().value) != ty) return {};
  return e;
}

// "(sLight, sMid, sDark)", a value written with "= 4" shown with it.
void write_enumeration(Db& db, types::EnumDef e, std::string& out) {
  const std::vector<types::SymTable::Entry> entries = types::enum_def::data(db, e).members.entries();
  out += '(';
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    const Sym value = entries[i].value;
    write_generic_name(db, value, out);
    // Only values marked as explicit get a number, as in (Red, Green = 4, Blue); implied values
    // stay bare.
    if (types::sym::data(db, value).flags & types::sym_flag::kExplicitValue)
      if (const utils::ConstValue* v = types::sym::const_value(db, value)) {
        out += " = ";
        utils::write_display(out, *v);
      }
  }
  out += ')';
}

void write_ordinal(Db& db, const td::Ordinal& o, std::string& out) {
  switch (o.kind) {
    // The stored bounds are not consulted for a Boolean.
    case OrdinalKind::Boolean:
      out += "False..True";
      return;
    case OrdinalKind::Char:
    case OrdinalKind::WideChar: {
      const bool wide = o.kind == OrdinalKind::WideChar;
      write_char_bound(out, o.low, wide);
      out += "..";
      write_char_bound(out, o.high, wide);
      return;
    }
    case OrdinalKind::Integer:
      // The bounds are held as signed 64-bit numbers. For an unsigned 64-bit type the same bits
      // are read as unsigned, so a stored high of -1 is written as 18446744073709551615.
      if (o.repr == types::OrdRepr::U64)
        out += fmt::format("{}..{}", static_cast<uint64_t>(o.low), static_cast<uint64_t>(o.high));
      else
        out += fmt::format("{}..{}", o.low, o.high);
      return;
    case OrdinalKind::Enumeration: {
      if (!o.enumeration) return;
      Sym low = find_enum_constant(db, o.enumeration, o.low, false);
      Sym high = find_enum_constant(db, o.enumeration, o.high, true);
      // Both bounds are looked up before anything is written, so a bound without a constant leaves
      // no half-finished range in the output.
      if (!low || !high) return;
      write_generic_name(db, low, out);
      out += "..";
      write_generic_name(db, high, out);
      return;
    }
  }
}

std::string_view real_name(types::RealKind k) {
  // Indexed by the numeric value of RealKind, so the order of the names must follow the order of
  // the enumerators. A kind beyond the table gives an empty name.
  static constexpr std::array<std::string_view, 6> kNames = {"Single",   "Double", "Extended",
                                                             "Currency", "Real48", "Comp"};
  auto i = static_cast<size_t>(k);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

// The index type of an open array: Integer 0..-1, whatever its storage.
bool has_open_index_shape(Db& db, Ty index) {
  // The range 0..-1 holds no values, which sets it apart from a written index such as 0..9. The
  // caller tests for a null index before asking.
  const auto* o = types::ty::get_if<td::Ordinal>(db, index);
  return o && o->kind == OrdinalKind::Integer && o->low == 0 && o->high == -1;
}

void write_string_ty(const td::String& s, std::string& out) {
  switch (s.kind) {
    case types::StringKind::ShortString:
      out += fmt::format("string[{}]", s.max_len);
      return;
    case types::StringKind::AnsiString:
      out += "AnsiString";
      // Code page 0 is left out: 0 gives AnsiString, 65001 gives AnsiString(65001).
      if (s.codepage != 0) out += fmt::format("({})", s.codepage);
      return;
    case types::StringKind::WideString:
      out += "WideString";
      return;
    case types::StringKind::UnicodeString:
      out += "UnicodeString";
      return;
  }
}

// A type the declaration of `self` names: qualified by its unit (and
// containers) when it has the declared type's own name, as `TFoo =
// class(Other.TFoo)` must be written.
void write_related_ty(Db& db, Sym self, Ty ty, std::string& out) {
  const Sym named = types::ty::declaring_sym(db, ty);
  if (self && named && named != self &&
      support::names_equal(types::sym::name_text(db, named).view(), types::sym::name_text(db, self).view()))
    write_qualified_generic_name(db, named, out, true);
  display_ty(db, ty, out);
}

void write_object(Db& db, Sym self, const td::Object& obj, std::string& out) {
  const types::ObjectDefData& def = types::object_def::data(db, obj.def);
  // A method reference is stored as an object type whose Invoke member carries the signature. That
  // signature is written with the object's type arguments put in, so a parameter declared as T
  // shows the actual type. Without an Invoke member only the leading words are written, and an
  // Invoke of a non-procedural type panics.
  if (def.flags & types::object_flag::kMethodReference) {
    out += "reference to ";
    Sym invoke = def.members.lookup("Invoke", 0);
    if (!invoke) return;
    Ty invoke_ty = types::sym::ty(db, invoke);
    if (!is_procedural(db, invoke_ty)) support::panic("Expect proc type for Invoke method");
    write_proc_signature(db, invoke_ty, types::ty::proc_def(db, invoke_ty), obj.type_args, true, out);
    return;
  }
  // Copies of the fields (not the member table): displaying the ancestor
  // may create records.
  const types::ObjectKind kind = def.kind;
  const uint8_t flags = def.flags;
  const Ty ancestor_ty = def.ancestor;
  const Ty helper_target = def.helper_target;
  out += types::object_kind_keyword(kind);
  // They change what the type is: no instances of an abstract class, no
  // descendants of a sealed one.
  if (flags & types::object_flag::kAbstract) out += " abstract";
  if (flags & types::object_flag::kSealed) out += " sealed";
  if (ancestor_ty) {
    // The definition holds its ancestor in terms of its own type parameters. For an instance with
    // T = Integer, an ancestor TList<T> has to become TList<Integer> before it is written.
    Ty ancestor = obj.type_args ? types::instantiate_generic(db, ancestor_ty, obj.type_args) : ancestor_ty;
    out += '(';
    write_related_ty(db, self, ancestor, out);
    out += ')';
  }
  if (helper_target) {
    out += " for ";
    display_ty(db, helper_target, out);
  }
}

// The parameters of a signature, separated by "; ", without brackets.
// A parameter or result type with the signature's type arguments put in; a
// generic instance named in source is resolved first, as substitution
// leaves a named instance unchanged.
Ty instantiated(Db& db, Ty t, TypeArgs args) {
  // Without arguments the type is returned untouched, so a named generic instance in a non-generic
  // signature is not resolved and keeps its form from the source.
  if (!args) return t;
  return types::instantiate_generic(db, types::ty::resolve_generic_instance(db, t), args);
}

void write_params(Db& db, const std::vector<Sym>& params, TypeArgs args, std::string& out) {
  bool first = true;
  for (Sym p : params) {
    if (!first) out += "; ";
    first = false;
    // Copied because display_ty below may create records while the kind and type of this parameter
    // are still in use.
    const types::SymData d = types::sym::data(db, p);
    if (const auto* param = std::get_if<sk::Param>(&d.kind)) {
      switch (param->modifier) {
        case types::ParamModifier::None:
          break;
        case types::ParamModifier::Const:
          out += "const ";
          break;
        case types::ParamModifier::Var:
          out += "var ";
          break;
        case types::ParamModifier::Out:
          out += "out ";
          break;
      }
    }
    write_generic_name(db, p, out);
    // A null type means a broken record and panics. An untyped parameter is different: it has a
    // type that says so, and is written by its name alone, as in "var Buffer".
    if (!d.ty) support::panic(fmt::format("Expect type of the symbol `{}` {}", db.sym_name_text(d.name).view(), p));
    if (!is_untyped(db, d.ty)) {
      out += ": ";
      display_ty(db, instantiated(db, d.ty, args), out);
    }
    if (const auto* param = std::get_if<sk::Param>(&d.kind)) {
      // As written: a folded value would show `nil` and named constants as
      // numbers. The value where the text was not kept.
      if (!param->default_value) continue;
      // The kept source text wins over the folded value. If there is no text and the value is an
      // error, no default is shown at all.
      if (const wisp::WispText* text = types::sym::decl_text(db, p, types::DeclTextKind::DefaultValue)) {
        out += " = ";
        out += text->view();
      } else if (!param->default_value->is_error()) {
        out += " = ";
        utils::write_display(out, *param->default_value);
      }
    }
  }
}

// The symbol's own type arguments of `inst`, an instance of a generic type
// that is neither structured nor a routine type (TArray<T> = array of T):
// its record keeps none, so they are read off its shape against the
// definition's, each type parameter taking the type at its place. Empty
// when they cannot be told.
std::vector<Ty> recovered_type_args(Db& db, Sym sym, Ty inst) {
  // For TArray<T> = array of T and the instance array of Integer, one parameter is bound and the
  // result is Integer. A null binding for any of the symbol's own parameters gives up on the whole
  // list, as a partial list would put types in the wrong places.
  const size_t count = types::sym::type_param_count(db, sym);
  if (count == 0) return {};
  types::TypeParamBinding binding(db);
  binding.bind(types::sym::declared_type(db, sym), inst);
  // The parameters of enclosing generic types come first.
  if (binding.extent() < count) return {};
  std::vector<Ty> own;
  // The last count entries are the symbol's own: with an extent of 2 and a count of 1 the loop
  // starts at index 1 and skips the enclosing type's argument. The extent test above keeps the
  // unsigned subtraction from wrapping.
  for (size_t i = binding.extent() - count; i < binding.extent(); ++i) {
    const Ty t = binding.bound(static_cast<uint8_t>(i));
    if (!t) return {};
    own.push_back(t);
  }
  return own;
}

void write_result(Db& db, Ty result, TypeArgs args, std::string& out) {
  // A procedure has no result type, so nothing is added, not even the colon.
  if (!result) return;
  out += ": ";
  display_ty(db, instantiated(db, result, args), out);
}

}  // namespace

// A null type appends nothing. The declaring symbol decides the form even for a routine's type,
// which is declared by the routine and so shows the routine's name.
void display_ty(Db& db, Ty ty, std::string& out) {
  if (!ty) return;
  if (Sym s = types::ty::declaring_sym(db, ty))
    write_named_ty(db, s, ty, out);
  else
    write_anonymous_ty(db, ty, out);
}

void write_named_ty(Db& db, Sym sym, Ty ty, std::string& out) {
  std::string_view name = types::sym::name_text(db, sym).view();
  // The symbol can be a routine, since a routine declares its own procedural type. The marks in
  // stored names are dropped for display: Create@ becomes Create and &op_Implicit becomes
  // Implicit. Only the local view is shortened, not the symbol's name.
  if (const auto* m = std::get_if<sk::Method>(&types::sym::kind(db, sym))) {
    switch (m->kind) {
      case types::MethodKind::ClassConstructor:
      case types::MethodKind::ClassDestructor:
        if (name.ends_with('@')) name.remove_suffix(1);
        break;
      case types::MethodKind::ClassOperator:
        if (name.starts_with("&op_")) name.remove_prefix(4);
        break;
      default:
        break;
    }
  }
  out += name;

  // The arguments of a generic instance named in source, once it resolves:
  // an instance of a generic array or other unstructured type keeps none.
  TypeArgs written;
  if (types::ty::tag(db, ty) == TyTag::GenInst) {
    const Ty named = ty;
    ty = types::ty::resolve_generic_instance(db, ty);
    // If resolving gives the same type back, the instance did not resolve and its arguments are
    // not taken from here.
    if (ty != named) written = types::ty::type_args(db, named);
  }
  TypeArgs args;
  uint8_t offset = 0;
  std::vector<Ty> items;
  // The sources are tried in order of how directly they hold the arguments: the object or routine
  // type itself, then the instance as named in source, then the shape of the type. Only the first
  // two have an offset, because their lists begin with the arguments of the enclosing types.
  if (const auto* o = types::ty::get_if<td::Object>(db, ty)) {
    args = o->type_args;
    if (args) offset = types::object_def::data(db, o->def).type_arg_offset;
  } else if (const auto* p = types::ty::get_if<td::Procedure>(db, ty)) {
    args = p->type_args;
    if (args) offset = types::proc_def::data(db, p->def).type_arg_offset;
  } else if (written) {
    args = written;
  } else {
    items = recovered_type_args(db, sym, ty);
  }
  // Copied out of the database, since writing one argument may create further records.
  if (args) items.assign(types::type_args::items(db, args).begin(), types::type_args::items(db, args).end());
  if (items.empty()) return;
  if (offset > items.size())
    support::panic(fmt::format("type_arg_offset {} is beyond the {} type arguments of {}", offset, items.size(), ty));
  // A nested type that adds no parameters of its own has only outer arguments, so no empty
  // brackets are written. With the arguments Integer and TBar and an offset of 1, only <TBar> is
  // written.
  if (items.size() == offset) return;
  out += '<';
  for (size_t i = offset; i < items.size(); ++i) {
    // No space follows the comma here, whereas the GenInst case of write_anonymous_ty adds one.
    if (i > offset) out += ',';
    display_ty(db, items[i], out);
  }
  out += '>';
}

// Writes the structure even when the type has a declaring symbol; write_sym_declaration relies on
// this to show what a name stands for.
void write_anonymous_ty(Db& db, Ty ty, std::string& out) {
  if (!ty) return;
  // A copy: writing element types may create records.
  const types::TyRecord rec = types::ty::record(db, ty);
  const types::TyData& data = rec.data;
  switch (types::tag_of(data)) {
    case TyTag::Ordinal:
      // An enumeration's own type is its list of values; a subrange of one
      // is written by its bounds.
      if (const types::EnumDef e = declared_enumeration(db, ty))
        write_enumeration(db, e, out);
      else
        write_ordinal(db, std::get<td::Ordinal>(data), out);
      return;
    case TyTag::Real:
      out += real_name(std::get<td::Real>(data).kind);
      return;
    case TyTag::Set:
      out += "set of ";
      display_ty(db, std::get<td::Set>(data).element, out);
      return;
    case TyTag::Array: {
      const auto& a = std::get<td::Array>(data);
      out += "array";
      // An array without an index and an open array are written alike, as "array of" and the
      // element.
      if (a.index && !has_open_index_shape(db, a.index)) {
        out += '[';
        display_ty(db, a.index, out);
        out += ']';
      }
      out += " of ";
      display_ty(db, a.element, out);
      return;
    }
    case TyTag::String:
      write_string_ty(std::get<td::String>(data), out);
      return;
    case TyTag::Object:
      write_object(db, rec.sym, std::get<td::Object>(data), out);
      return;
    case TyTag::ClassRef:
      out += "class of ";
      display_ty(db, std::get<td::ClassRef>(data).class_ty, out);
      return;
    case TyTag::Pointer:
      out += '^';
      display_ty(db, std::get<td::Pointer>(data).target, out);
      return;
    case TyTag::Procedure: {
      const auto& p = std::get<td::Procedure>(data);
      // The keyword is needed when the type is anonymous or declared by a Type symbol. For a
      // routine or property the name comes before this text, so only the parameters and result
      // follow.
      const bool keyword = !rec.sym || types::kind_is_type(types::sym::kind(db, rec.sym));
      write_proc_signature(db, ty, p.def, p.type_args, keyword, out);
      // Methods can carry the same directive, so without the keyword test their declarations would
      // end in "of object" too.
      if (keyword && (types::proc_def::directives(db, p.def) & types::proc_directive::kOfObject)) out += " of object";
      return;
    }
    case TyTag::File: {
      out += "file";
      Ty element = std::get<td::File>(data).element;
      if (element && !is_untyped(db, element)) {
        out += " of ";
        display_ty(db, element, out);
      }
      return;
    }
    case TyTag::Text:
      out += "Text";
      return;
    case TyTag::Variant:
      out += "Variant";
      return;
    case TyTag::GenInst: {
      const auto& g = std::get<td::GenInst>(data);
      out += db.sym_name_text(g.name).view();
      // Copied because display_ty in the loop may create records.
      const std::vector<Ty> items(types::type_args::items(db, g.type_args).begin(),
                                  types::type_args::items(db, g.type_args).end());
      if (items.empty()) return;
      out += '<';
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        display_ty(db, items[i], out);
      }
      out += '>';
      return;
    }
    // Kinds without a written form, such as an error type, add nothing.
    default:
      return;
  }
}

// The type is used only to find the declaring symbol, which picks the brackets: square for a
// property's index, round otherwise. It may be null, and then round ones are used. A signature
// without parameters gets no brackets, so it can be as short as "procedure".
void write_proc_signature(Db& db, Ty ty, ProcDef def, TypeArgs args, bool keyword, std::string& out) {
  const types::ProcDefData p = types::proc_def::data(db, def);
  if (keyword) out += p.result ? "function" : "procedure";
  if (!p.params.empty()) {
    Sym owner = ty ? types::ty::declaring_sym(db, ty) : Sym();
    const bool brackets = owner && types::kind_is_property(types::sym::kind(db, owner));
    out += brackets ? '[' : '(';
    write_params(db, p.params, args, out);
    out += brackets ? ']' : ')';
  }
  write_result(db, p.result, args, out);
}

namespace {

// " read GetX write SetX", each accessor as written.
void write_accessors(Db& db, Sym property, std::string& out) {
  // Either accessor may be missing; a property with only a getter shows just the read part.
  if (const wisp::WispText* read = types::sym::decl_text(db, property, types::DeclTextKind::ReadAccessor)) {
    out += " read ";
    out += read->view();
  }
  if (const wisp::WispText* write = types::sym::decl_text(db, property, types::DeclTextKind::WriteAccessor)) {
    out += " write ";
    out += write->view();
  }
}

}  // namespace

// Appends only what follows the symbol's name, which the caller has to write. For most kinds the
// type shown is the one passed as detail, not the symbol's own, so a caller can pass an
// instantiated type. The accessors flag affects properties alone.
void write_sym_declaration(Db& db, Sym sym, Ty detail, std::string& out, bool accessors) {
  const types::SymData d = types::sym::data(db, sym);
  // The case numbers are positions in the SymKind variant. Reordering or inserting an alternative
  // there still compiles but sends symbols to the wrong branch, so the numbers have to be changed
  // with it.
  switch (d.kind.index()) {
    case 0:  // Var
    case 2:  // TypedConstant
    case 3:  // Field
      out += ": ";
      display_ty(db, detail, out);
      return;
    case 7:  // Param
      if (detail && !is_untyped(db, detail)) {
        out += ": ";
        display_ty(db, detail, out);
      }
      return;
    case 1: {  // Constant
      const utils::ConstValue& value = *std::get<sk::Constant>(d.kind).value;
      out += " = ";
      // An enumeration constant is written as a cast of its ordinal, so Green of TColor gives " =
      // TColor(1)". An enumeration type without a declaring symbol has no name to cast with, and
      // the plain value is written.
      Sym enum_sym =
          types::ty::is_ordinal_kind(db, d.ty, OrdinalKind::Enumeration) ? types::ty::declaring_sym(db, d.ty) : Sym();
      if (enum_sym) {
        write_sym_name(db, enum_sym, out);
        out += '(';
        utils::write_display(out, value);
        out += ')';
      } else {
        utils::write_display(out, value);
      }
      return;
    }
    case 10:  // ResourceString
      out += " = ";
      utils::write_display(out, *std::get<sk::ResourceString>(d.kind).value);
      return;
    case 4:  // Method
      // Not display_ty, which would find the routine as the declaring symbol and write its name a
      // second time.
      write_anonymous_ty(db, detail, out);
      return;
    case 5: {  // Property
      const auto* p = types::ty::get_if<td::Procedure>(db, detail);
      const types::ProcDefData def = p ? types::proc_def::data(db, p->def) : types::ProcDefData{};
      // The directive tells an index signature from a property whose value merely has a routine
      // type, such as an event. Without the test the event's parameters would be shown as an
      // index.
      if (p && (def.directives & types::proc_directive::kIndexedProperty)) {
        const TypeArgs args = p->type_args;
        out += '[';
        write_params(db, def.params, args, out);
        out += ']';
        write_result(db, def.result, args, out);
      } else if (accessors && detail && !is_untyped(db, detail)) {
        out += ": ";
        display_ty(db, detail, out);
      }
      if (accessors) write_accessors(db, sym, out);
      return;
    }
    case 6: {  // Type
      if (!detail) return;
      // A type declared by another symbol makes this an alias, and the target is written by name.
      if (types::ty::declaring_sym(db, detail) != sym) {
        out += " = ";
        display_ty(db, detail, out);
        return;
      }
      const types::TyData data = types::ty::data(db, detail);
      // Types whose structure would only restate a built-in name add nothing after the symbol.
      // Those with a detail worth showing go on: AnsiString with code page 0 returns, while code
      // page 65001 gives " = AnsiString(65001)".
      switch (types::tag_of(data)) {
        case TyTag::Real:
        case TyTag::Text:
        case TyTag::Variant:
        case TyTag::Error:
          return;
        case TyTag::Pointer:
          if (is_untyped(db, std::get<td::Pointer>(data).target)) return;
          break;
        case TyTag::File:
          if (is_untyped(db, std::get<td::File>(data).element)) return;
          break;
        case TyTag::String: {
          const auto& s = std::get<td::String>(data);
          switch (s.kind) {
            case types::StringKind::WideString:
            case types::StringKind::UnicodeString:
              return;
            case types::StringKind::AnsiString:
              if (s.codepage == 0) return;
              break;
            case types::StringKind::ShortString:
              if (s.max_len == 0) return;
              break;
          }
          break;
        }
        default:
          break;
      }
      out += " = ";
      // display_ty would write the symbol's own name here; the structure is wanted, as in " =
      // (Red, Green, Blue)" for TColor.
      write_anonymous_ty(db, detail, out);
      return;
    }
    default:
      return;  // TypeParam, ThreadVar, Label, Unit, Namespace, Error
  }
}

}  // namespace korvex::display
