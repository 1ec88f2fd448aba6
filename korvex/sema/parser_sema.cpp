/*
 * Turns each request of the parser into a call on the one analyser held in `sema_`, converting the
 * parser's records on the way in and the analyser's results on the way out. Expressions make a
 * round trip: `to_info` turns an `ExprValue` into an `ExprInfo`, the typing function works on
 * that, and `to_value` turns the answer back for the parser to hold until it passes it in again.
 * Enum codes cross by plain casts, which the static asserts at the top guard. Names and parameters
 * go through `decl_name` and `param_decls`. A null symbol or an absent result stands for "nothing
 * found", and several setters accept a null symbol and do nothing.
 */
#include "korvex/sema/parser_sema.h"

#include <algorithm>
#include <cstdint>

#include "korvex/parser/decl_records.h"
#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/sema/declarations.h"
#include "korvex/sema/expr_typing.h"
#include "korvex/sema/overloads.h"
#include "korvex/sema/type_construction.h"
#include "korvex/sema/type_sections.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::sema {

using parser::ExprValue;
using types::Sym;
using types::Ty;
using utils::ConstValue;
namespace lf = lookup_flag;

// `push_scope` casts the parser's scope code straight to `ScopeKind`. These asserts pin two values
// of the list, so an enumerator added to one enum has to go in at the same place in the other.
static_assert(static_cast<uint8_t>(parser::ScopeKind::Block) == static_cast<uint8_t>(ScopeKind::Block) &&
              static_cast<uint8_t>(parser::ScopeKind::Routine) == static_cast<uint8_t>(ScopeKind::Routine));
// `declare_symbol` casts the declaration code in the same way, so both enums must keep the same
// order between the two pinned values as well.
static_assert(static_cast<uint8_t>(parser::DeclKindCode::Label) == static_cast<uint8_t>(DeclKind::Label) &&
              static_cast<uint8_t>(parser::DeclKindCode::Method) == static_cast<uint8_t>(DeclKind::Method));

namespace {

// The analyser wants a start and an end just past the name, where the parser keeps a length: start
// 100 with length 4 becomes 100 and 104. The cursor mark travels with the name.
DeclName decl_name(const parser::Ident& id) { return DeclName{id.text, id.start, id.start + id.len, id.kibitz}; }

// Moves the attribute list out of `attrs`, so the caller's record has none afterwards. A caller
// that may still need the attributes has to move them back, as `complete_forward_type` does.
DeclPrefix decl_prefix(parser::TakenAttrs& attrs) {
  // A start of 0 means there is no doc comment, and the end is then 0 too, whatever the length
  // says. A comment at 40 with length 12 ends at 52.
  const uint32_t doc_end = attrs.doc_start != 0 ? attrs.doc_start + attrs.doc_len : 0;
  return DeclPrefix{std::move(attrs.list), attrs.doc_start, doc_end};
}

// Serves both routine signatures and the index parameters of array properties, so the two treat
// defaults, modifiers and name positions alike. The order of the parameters is kept.
std::vector<ParamDecl> param_decls(const std::vector<parser::FormalParam>& params) {
  std::vector<ParamDecl> out;
  out.reserve(params.size());
  for (const parser::FormalParam& f : params) {
    std::optional<ConstValue> def;
    // Three cases must stay apart: no default leaves `def` empty, a default with a constant value
    // copies that value, and a default whose expression has no constant value becomes the error
    // constant. The last one still counts as a default, so the parameter stays optional for the
    // code that reads the signature.
    if (f.default_value) def = f.default_value->value ? *f.default_value->value : ConstValue::error();
    out.push_back(ParamDecl{std::move(def), f.name.text.view(), f.ty, f.modifier, f.name.start, f.name.len,
                            f.name.kibitz, f.default_text});
  }
  return out;
}

// Bytes above 8 are clamped, so 200 gives the same kind as 8 and the cast never yields a number
// beyond that.
types::MethodKind method_kind(uint8_t byte) { return static_cast<types::MethodKind>(std::min<uint8_t>(byte, 8)); }

// The parser's expression records mirror the analyser's descriptions.
static_assert(static_cast<uint8_t>(parser::IntrinsicKind::Defined) == static_cast<uint8_t>(ExprKind::Defined) &&
              static_cast<uint8_t>(parser::IntrinsicKind::SizeOf) == static_cast<uint8_t>(ExprKind::SizeOf) &&
              static_cast<uint8_t>(parser::IntrinsicKind::None) == static_cast<uint8_t>(ExprKind::Value));
// `unary_value` casts the operator after it has dealt with `None`, so the operators themselves
// must have equal numbers on both sides.
static_assert(static_cast<uint8_t>(parser::UnaryOp::Minus) == static_cast<uint8_t>(UnaryOp::Minus) &&
              static_cast<uint8_t>(parser::UnaryOp::Not) == static_cast<uint8_t>(UnaryOp::Not));
// Pins the first-named, a middle and a shift operator for the cast in `binary_value`. The
// comparison is spelled differently in the two enums, but its number has to be the same.
static_assert(static_cast<uint8_t>(parser::BinaryOp::Divide) == static_cast<uint8_t>(BinaryOp::Divide) &&
              static_cast<uint8_t>(parser::BinaryOp::GreaterThanOrEqual) ==
                  static_cast<uint8_t>(BinaryOp::GreaterEqual) &&
              static_cast<uint8_t>(parser::BinaryOp::Shr) == static_cast<uint8_t>(BinaryOp::Shr));
// `literal_value` casts the literal kind without a check of its own, so it depends on this
// agreement.
static_assert(static_cast<uint8_t>(parser::LiteralKind::String) == static_cast<uint8_t>(LiteralKind::String) &&
              static_cast<uint8_t>(parser::LiteralKind::Nil) == static_cast<uint8_t>(LiteralKind::Nil));

// ExprValue has no cursor flag: a code-insight parse reads no text past the
// cursor, so the name that holds it is never the callee of an argument list.
ExprInfo to_info(ExprValue v) {
  // Some fields change their name on the way: `owner` becomes `context_ty`, `routine_ref` becomes
  // `callable` and `intrinsic` becomes `kind`. `to_value` undoes the same mapping, so a field
  // added here has to be added there, or it is lost the next time the expression passes through
  // the parser.
  ExprInfo e;
  e.value = std::move(v.value);
  e.sym = v.sym;
  e.ty = v.ty;
  e.type_args = v.type_args;
  e.context_ty = v.owner;
  e.callable = v.routine_ref;
  e.type_name = v.type_name;
  // An ordinary expression has the intrinsic `None`, which the asserts above make equal to
  // `ExprKind::Value`; no separate case is needed for it.
  e.kind = static_cast<ExprKind>(v.intrinsic);
  return e;
}

// Consumes the values and keeps their order, so an argument's index is the same before and after.
// An empty list gives an empty list.
std::vector<ExprInfo> to_infos(std::vector<ExprValue> vs) {
  std::vector<ExprInfo> out;
  out.reserve(vs.size());
  for (ExprValue& v : vs) out.push_back(to_info(std::move(v)));
  return out;
}

// The inverse of `to_info`. What the analyser knows about an expression beyond these fields does
// not survive the trip, because the parser hands back only what is stored here.
ExprValue to_value(ExprInfo e) {
  ExprValue v;
  v.value = std::move(e.value);
  v.sym = e.sym;
  v.ty = e.ty;
  v.type_args = e.type_args;
  v.owner = e.context_ty;
  v.routine_ref = e.callable;
  v.type_name = e.type_name;
  v.intrinsic = static_cast<parser::IntrinsicKind>(e.kind);
  return v;
}

}  // namespace

parser::LineCol ParserSema::line_col(source::SourcePos pos) {
  LineColumn lc = sema_.line_col(pos);
  return {lc.file, lc.line, lc.column};
}

// An operand with a type of its own supplies that type as the container. Otherwise the container
// is the type got by calling the operand without arguments, so a member list after a function name
// shows the members of its result. For a procedure that call gives 0, and the container is then
// null.
void ParserSema::record_member_stop(parser::Parser&, const ExprValue& operand) {
  sema_.kibitz_context().container = operand.ty ? operand.ty : call_result_type(operand);
}

bool ParserSema::expr_value_type(parser::Parser&, const ExprValue& value, parser::KibitzMode mode) {
  return record_cursor_expr(sema_, to_info(value), mode);
}

void ParserSema::add_named_loc(parser::NamedLocItem item, source::SourcePos start, uint32_t length) {
  // The parser numbers its items from 27 ("requires") in section-record order.
  SectionRecord r;
  // Item 27 becomes variant 1, item 28 becomes variant 2, and so on up to `SectionKind::End`.
  // Kinds below 27 give a variant under 1, and these, like kinds past the end, are recorded as
  // `UsedUnit`. The subtraction is done in `int` so that such low kinds turn negative instead of
  // wrapping to large numbers.
  const int variant = static_cast<int>(item.kind) - parser::named_loc::kRequires + 1;
  r.kind = variant >= 1 && variant <= static_cast<int>(SectionKind::End) ? static_cast<SectionKind>(variant)
                                                                         : SectionKind::UsedUnit;
  // The uses keyword is recorded by its text even when the item has a name. Other kinds prefer the
  // name and fall back on the text when the name is empty. The test reads `r.kind`, so it must
  // come after the assignment above.
  r.text = wisp::WispText(r.kind == SectionKind::UsesKeyword || item.name.empty() ? item.text : item.name);
  sema_.add_named_loc(std::move(r), start, length);
}

void ParserSema::push_scope(parser::ScopeKind kind, Ty ty, bool finalization) {
  sema_.push_scope(static_cast<ScopeKind>(kind), ty, finalization);
}

Sym ParserSema::declare_symbol(parser::TakenAttrs attrs, const parser::Ident& name, parser::DeclKindCode code,
                               uint8_t payload) {
  // The `sema::` prefix is needed here and in similar calls below: inside a member function the
  // plain name finds the member of the same name first and hides the free function.
  return sema::declare_symbol(sema_, decl_prefix(attrs), decl_name(name), static_cast<DeclKind>(code), payload);
}

// A null symbol is ignored here and in the setters below that test for it, so the parser can pass
// on the result of a failed declaration without a test of its own.
void ParserSema::sym_set_flags(Sym sym, uint16_t flags) {
  if (sym) sema::sym_set_flags(sema_, sym, flags);
}

// Goes to the unit services under the pair of unit and symbol. `set_main_description` and the
// deprecation text of `signature_type` come through here too and rely on its null test.
void ParserSema::set_decl_text(Sym sym, types::DeclTextKind kind, std::string_view text) {
  if (sym) sema_.unit_services().set_decl_text(sema_.unit(), sym, kind, text);
}

// The text is attached to the unit's own declaration; when there is none yet, `set_decl_text`
// drops it.
void ParserSema::set_main_description(std::string_view text) {
  set_decl_text(sema_.unit_services().unit_decl(sema_.unit()), types::DeclTextKind::Description, text);
}

Ty ParserSema::resolve_type_of_sym(Sym sym, types::ObjectKind kind) { return make_object_type(sema_, sym, kind); }

std::optional<Sym> ParserSema::complete_forward_type(parser::TakenAttrs& attrs, const parser::Ident& name,
                                                     uint8_t arity) {
  // This empties `attrs.list`. The doc comment's positions are plain numbers and stay in `attrs`,
  // so only the list has to be put back if no forward type is reused.
  DeclPrefix prefix = decl_prefix(attrs);
  // The move back below works only if `reuse_forward_type` leaves `prefix.attributes` as they were
  // whenever it returns a null symbol. On success the list is not restored, and the caller must
  // not use it again.
  if (Sym s = sema_.type_sections().reuse_forward_type(sema_, prefix, decl_name(name), arity)) return s;
  // Not a completion: the caller declares the name with its attributes.
  attrs.list = std::move(prefix.attributes);
  return std::nullopt;
}

// Keeps one inner list for each group, because the names of a group share its constraints. With K
// and V in a group marked `class` and T alone in a second group, the result has lists of 2 and 1;
// K and V each carry `kClass` and a copy of the constraint types, while T has neither.
void ParserSema::declare_generic_params(Sym sym, const std::vector<parser::TypeParamGroup>& groups) {
  std::vector<std::vector<GenericParam>> converted;
  converted.reserve(groups.size());
  for (const parser::TypeParamGroup& g : groups) {
    std::vector<Ty> constraints = g.constraints ? g.constraints->types : std::vector<Ty>();
    // The keywords are packed into one byte. Each bit depends only on whether the keyword's
    // position is set, so the order in which the keywords were written is not kept.
    uint8_t keywords = 0;
    if (g.constraints) {
      namespace kw = types::ty_data::gen_param_keyword;
      const parser::TypeParamConstraints& c = *g.constraints;
      if (c.class_pos) keywords |= kw::kClass;
      if (c.record_pos) keywords |= kw::kRecord;
      if (c.interface_pos) keywords |= kw::kInterface;
      if (c.unmanaged_pos) keywords |= kw::kUnmanaged;
      if (c.nonnull_pos) keywords |= kw::kNonNull;
      if (c.constructor_pos) keywords |= kw::kConstructor;
    }
    // The reference is used only until the next `emplace_back`, and the `reserve` above also keeps
    // it from being moved by growth.
    std::vector<GenericParam>& out = converted.emplace_back();
    for (const parser::TypeParamName& n : g.names)
      out.push_back(GenericParam{n.attrs, decl_name(n.name), constraints, keywords});
  }
  sema::declare_generic_params(sema_, sym, converted);
}

// Flattens the groups into one list in written order, so groups of 2 and 1 names give indexes 0, 1
// and 2. Only the names are passed on; constraints and attributes are not.
void ParserSema::declare_type_param(const std::vector<parser::TypeParamGroup>& groups) {
  std::vector<DeclName> names;
  for (const parser::TypeParamGroup& g : groups)
    for (const parser::TypeParamName& n : g.names) names.push_back(decl_name(n.name));
  sema::declare_type_param(sema_, names);
}

// Accepts both forms of range: start 500 with end 508 stays as it is, and start 500 with 8 in the
// end field also gives 508.
void ParserSema::declare_in_enclosing_scope(Sym member, source::SourceRange name_range) {
  // The range may come as (start, length): an end before the start is a length.
  const uint32_t end = name_range.end < name_range.start ? name_range.start + name_range.end : name_range.end;
  declare_unit_enum_value(sema_, member, name_range.start, end);
}

Sym ParserSema::declare_invoke_method(Sym owner, bool is_function) {
  return declare_invoke(sema_, owner, is_function ? types::MethodKind::Function : types::MethodKind::Procedure);
}

void ParserSema::set_sym_type(Sym sym, Ty ty) {
  if (sym) sema::set_sym_type(sema_, sym, ty);
}

// Only the constant is handed over; the expression's type is not, so a declaration that needs one
// gets it through `set_sym_type`.
void ParserSema::set_sym_value(Sym sym, const ExprValue& value) {
  if (sym) sema::set_sym_value(sema_, sym, value.value);
}

void ParserSema::set_enum_member_value(Sym member, const ConstValue& value) {
  if (member) set_enum_value(sema_, member, value);
}

void ParserSema::set_default_property(Sym property) { sema::set_default_property(sema_, property); }

// The index parameters are converted just as routine parameters are, and the element type takes
// the place of a result.
void ParserSema::set_array_property_type(Sym property, const std::vector<parser::FormalParam>& index_params,
                                         Ty element) {
  make_property_signature(sema_, property, param_decls(index_params), element);
}

// Neither this nor the object setters below say which object type they change. The analyser takes
// it from its own state, so they have to be called while that type is the one being declared.
void ParserSema::set_object_ancestor(Ty ancestor) { set_ancestor(sema_, ancestor); }
// The extended type becomes the helper's target, which is kept apart from the ancestor set above.
void ParserSema::add_object_ancestor(Ty extended) { set_helper_target(sema_, extended); }
void ParserSema::apply_implicit_ancestor() { sema::apply_implicit_ancestor(sema_); }
void ParserSema::set_object_def_flag(uint8_t bit) { sema::set_object_def_flag(sema_, bit); }
void ParserSema::set_object_interfaces(std::vector<Ty> interfaces) { set_interfaces(sema_, std::move(interfaces)); }
void ParserSema::add_method_resolution(Ty intf, wisp::WispText intf_method, wisp::WispText impl_method) {
  sema::add_method_resolution(sema_, intf, intf_method.view(), impl_method.view());
}

void ParserSema::add_delegated_interface(Ty intf) { sema::add_delegated_interface(sema_, intf); }

// Without a parameter list `s.params` keeps its initial state. The hints are passed whole as extra
// flags, so the deprecated mark is part of the type's description even when no message was
// written.
Ty ParserSema::signature_type(Sym routine, const parser::RoutineSignature& sig) {
  Signature s;
  s.kind = method_kind(sig.kind);
  if (sig.params) s.params = param_decls(*sig.params);
  s.result = sig.result;
  s.convention = sig.convention;
  s.directives = sig.directives;
  s.extra_flags = sig.hints;
  const Ty ty = make_proc_type(sema_, routine, s);
  // The message is stored separately, and only when the hint bit is set and the text is not empty.
  // A text without the bit is dropped.
  if ((sig.hints & types::sym_flag::kDeprecated) && !sig.deprecation.empty())
    set_decl_text(routine, types::DeclTextKind::Deprecation, sig.deprecation);
  return ty;
}

// A heading without a parameter list leaves `params` empty, while a list with no entries gives an
// empty vector. The search can thus tell "not stated" from "takes none". Only parameter types and
// the result are compared; names, modifiers and defaults are not passed.
Ty ParserSema::find_declared_overload(Sym routine, const parser::RoutineSignature& sig) {
  std::optional<std::vector<Ty>> params;
  if (sig.params) {
    params.emplace();
    for (const parser::FormalParam& f : *sig.params) params->push_back(f.ty);
  }
  return find_overload_by_signature(sema_, routine, params, sig.result);
}

// The names go over in the order of the list, positions included. A heading that left out its
// parameters has no second set of positions, so nothing is linked.
void ParserSema::link_param_locations(Ty routine_type, const parser::RoutineSignature& sig) {
  if (!sig.params) return;
  std::vector<DeclName> names;
  for (const parser::FormalParam& f : *sig.params) names.push_back(decl_name(f.name));
  add_param_impl_locs(sema_, routine_type, names);
}

bool ParserSema::is_abstract_routine(Ty routine_type) { return routine_is_abstract(sema_, routine_type); }

// Searches without a qualifier, used units included. At the cursor the found symbol is recorded
// even when it is null, which clears an earlier one; `resolve_name` instead keeps the earlier
// symbol when it finds none.
Sym ParserSema::lookup_ident(parser::Parser&, const parser::Ident& name) {
  LookupResult r = sema_.lookup(Ty(), name.text.view(), 0, lf::kUsedUnits);
  Sym found = r.ok() ? r.sym : Sym();
  if (name.kibitz) sema_.kibitz_context().sym = found;
  return found;
}

// The count of type arguments is capped before the cast: 300 arguments give 255, where a bare cast
// would wrap to 44 and could match a type of that arity.
Ty ParserSema::lookup_in_container(const parser::NameSegment& segment) {
  const auto arity = static_cast<uint8_t>(std::min<size_t>(segment.type_args.size(), 255));
  return lookup_container_type(sema_, segment.ident.text.view(), arity);
}

// The name is passed with zero positions and no cursor mark, since only its text is known here.
Sym ParserSema::lookup_routine_name(Ty qualifier, const wisp::WispText& name, uint8_t arity) {
  return find_method_for_impl(sema_, qualifier, DeclName{name, 0, 0, false}, arity);
}

// Returns 0 when the type lookup classifies the name as 0, 1 when an ordinary lookup finds a
// constant, and 2 for the rest. A name that the second lookup fails to find also gives 2.
uint8_t ParserSema::classify_name(const wisp::WispText& name) {
  if (sema_.classify_type_name(name.view()) == 0) return 0;
  LookupResult r = sema_.lookup(Ty(), name.view(), 0, lf::kUsedUnits);
  return r.ok() && std::holds_alternative<types::sym_kind::Constant>(types::sym::kind(sema_.db(), r.sym)) ? 1 : 2;
}

bool ParserSema::is_declared(parser::Parser&, const source::QualifiedIdent& name) {
  return sema::is_declared(sema_, name.value_text.view());
}

bool ParserSema::is_open_scope_type(Sym sym) { return is_enclosing_object_type(sema_, sym); }

Ty ParserSema::resolve_type_name(Ty parent, const parser::NameSegment& segment, bool attribute) {
  return sema_.resolve_type_name(parent, segment.ident.text.view(), segment.ident.kibitz, segment.type_args,
                                 attribute);
}

// Unlike `resolve_type_name`, this passes on neither the cursor mark nor the type arguments
// themselves, just their capped number, and it returns the symbol instead of a type.
Sym ParserSema::resolve_type_name_quiet(const parser::NameSegment& segment, bool attribute) {
  const auto arity = static_cast<uint8_t>(std::min<size_t>(segment.type_args.size(), 255));
  return sema_.lookup_type_sym(Ty(), segment.ident.text.view(), arity, attribute);
}

Ty ParserSema::forward_type_ref(Sym declaring, const parser::NameSegment& segment) {
  return sema_.type_sections().add_pending_type_ref(sema_, declaring, decl_name(segment.ident));
}

Ty ParserSema::object_type_of(Sym sym) { return object_type_of_sym(sema_, sym); }
// A null type gives a null symbol without asking the database.
Sym ParserSema::type_sym(Ty ty) { return ty ? types::ty::declaring_sym(sema_.db(), ty) : Sym(); }

Ty ParserSema::error_type(Sym declaring) { return make_opaque_type(sema_, declaring); }
Ty ParserSema::array_type(Sym declaring, Ty index, Ty element) {
  return make_array_type(sema_, declaring, index, element);
}
Ty ParserSema::dynamic_array_type(Sym declaring, Ty element) { return make_dynamic_array_type(sema_, declaring, element); }
// Open arrays and arrays of const take no declaring symbol, unlike the constructors around them.
Ty ParserSema::open_array_type(Ty element) { return make_open_array_type(sema_, element); }
Ty ParserSema::array_of_const_type() { return make_array_of_const_type(sema_); }
Ty ParserSema::set_type(Sym declaring, Ty element) { return make_set_type(sema_, declaring, element); }
Ty ParserSema::pointer_type(Sym declaring, Ty target) { return make_pointer_type(sema_, declaring, target); }
Ty ParserSema::class_ref_type(Sym declaring, Ty target) { return make_class_ref_type(sema_, declaring, target); }
Ty ParserSema::file_of_type(Sym declaring, Ty element) { return make_file_type(sema_, declaring, element); }
Ty ParserSema::distinct_type(Sym declaring, Ty of) { return copy_type(sema_, declaring, of); }
Ty ParserSema::enum_type(Sym declaring, uint8_t scoping) { return make_enum_type(sema_, declaring, scoping); }

// Each bound keeps its type beside its constant, so the type of the subrange can be worked out
// from both.
Ty ParserSema::subrange_type(Sym declaring, const ExprValue& low, const ExprValue& high) {
  return make_subrange_type(sema_, declaring, Bound{low.value, low.ty}, Bound{high.value, high.ty});
}
Ty ParserSema::short_string_type(Sym declaring, const ExprValue& length) {
  return make_short_string_type(sema_, declaring, length.value);
}
Ty ParserSema::code_page_string_type(Sym declaring, const ExprValue& code_page) {
  return make_code_page_string_type(sema_, declaring, code_page.value);
}

// An empty list is never interned: it gives the default `TypeArgs`, the same value that stands for
// "no type arguments" elsewhere.
types::TypeArgs ParserSema::intern_type_args(std::vector<Ty> items) {
  return items.empty() ? types::TypeArgs() : types::type_args::create(sema_.db(), std::move(items));
}

std::pair<types::TypeArgs, uint32_t> ParserSema::type_args_of(Ty owner, types::TypeArgs explicit_args) {
  TypeArgsWithInherited r = sema::type_args_of(sema_.db(), owner, explicit_args);
  return {r.args, r.inherited};
}

std::optional<uint64_t> ParserSema::type_size(Ty ty, std::vector<Ty>&) {
  // Each evaluation tracks the types on its own path (a record holding two
  // fields of one record type counts both).
  auto size = sema::type_size(sema_.db(), ty, static_cast<uint8_t>(sema_.compiler_options().platform));
  // An unknown size stays empty and is not turned into 0, which could be taken for a real size.
  return size ? std::optional<uint64_t>(*size) : std::nullopt;
}

// --- Expressions ---

ExprValue ParserSema::literal_value(parser::Parser&, parser::LiteralKind kind, source::SourcePos start,
                                    uint32_t length) {
  return to_value(literal_expr(sema_, static_cast<LiteralKind>(kind), start, length));
}

ExprValue ParserSema::boolean_constant(parser::Parser&, bool value) { return to_value(bool_const_expr(sema_, value)); }

ExprValue ParserSema::unary_value(parser::Parser&, parser::UnaryOp op, ExprValue operand) {
  // Without an operator the operand goes back untouched, and no conversion takes place.
  if (op == parser::UnaryOp::None) return operand;
  return to_value(unary_expr(sema_, static_cast<UnaryOp>(op), to_info(std::move(operand))));
}

ExprValue ParserSema::binary_value(parser::Parser&, parser::BinaryOp op, ExprValue left, ExprValue right) {
  // `None` gives an empty value and drops both operands, unlike the unary case, which returns its
  // operand.
  if (op == parser::BinaryOp::None) return {};
  return to_value(
      binary_expr(sema_, static_cast<BinaryOp>(op), to_info(std::move(left)), to_info(std::move(right))));
}

ExprValue ParserSema::resolve_name(parser::Parser&, const ExprValue* qualifier, const parser::Ident& name,
                                   types::TypeArgs type_args, bool in_conditional, bool inherited, bool) {
  std::optional<ExprInfo> q;
  // The qualifier is copied, because the caller keeps its value. No qualifier leaves `q` empty,
  // which makes this an unqualified name.
  if (qualifier) q = to_info(*qualifier);
  // Flag byte 1: names of used units are searched too.
  std::optional<ExprInfo> e = name_expr(sema_, q, decl_name(name), type_args, in_conditional, inherited, 1);
  // An unresolved name becomes a default value with no symbol or type. The return comes before the
  // cursor handling, so a failed name leaves the recorded symbol alone.
  if (!e) return {};
  if (name.kibitz && e->sym) sema_.kibitz_context().sym = e->sym;
  return to_value(std::move(*e));
}

// For a callee without an argument list. With arguments the parser uses `routine_call_value`,
// where the arguments take part in the choice.
ExprValue ParserSema::resolve_overload(parser::Parser&, ExprValue callee) {
  return to_value(sema::resolve_overload(sema_.db(), to_info(std::move(callee))));
}

ExprValue ParserSema::routine_call_value(parser::Parser&, ExprValue callee, std::vector<ExprValue> args) {
  return to_value(invocation_expr(sema_, to_info(std::move(callee)), to_infos(std::move(args))));
}

ExprValue ParserSema::index_value(parser::Parser&, ExprValue operand, std::vector<ExprValue> args) {
  return to_value(index_expr(sema_, to_info(std::move(operand)), to_infos(std::move(args))));
}

ExprValue ParserSema::deref_value(parser::Parser&, ExprValue operand) {
  return to_value(deref_expr(sema_, to_info(std::move(operand))));
}

ExprValue ParserSema::inherited_value(parser::Parser&) { return to_value(inherited_expr(sema_)); }

ExprValue ParserSema::conditional_value(parser::Parser&, ExprValue cond, ExprValue then_value, ExprValue else_value) {
  return to_value(conditional_expr(sema_, to_info(std::move(cond)), to_info(std::move(then_value)),
                                   to_info(std::move(else_value))));
}

ExprValue ParserSema::set_value(parser::Parser&, std::vector<ExprValue> elements) {
  std::vector<SetElement> out;
  out.reserve(elements.size());
  // Elements are handed over one by one in written order, with the second field of `SetElement`
  // left empty.
  for (ExprValue& v : elements) out.push_back(SetElement{to_info(std::move(v)), std::nullopt});
  return to_value(set_constructor_expr(sema_, std::move(out)));
}

// Only the routine type describes the value: it has no symbol behind it here, so no name lookup is
// involved.
ExprValue ParserSema::anonymous_method_value(parser::Parser&, Ty routine_type) {
  return to_value(typed_expr(routine_type));
}

ExprValue ParserSema::sizeof_value(parser::Parser&, ExprValue argument) {
  return to_value(sizeof_expr(sema_, to_info(std::move(argument))));
}

ExprValue ParserSema::string_type_value(parser::Parser&) { return to_value(string_keyword_expr(sema_)); }
ExprValue ParserSema::file_type_value(parser::Parser&) { return to_value(file_keyword_expr(sema_)); }

ExprValue ParserSema::expr_type_checked(parser::Parser&, ExprValue value) {
  return to_value(sema::expr_type_checked(sema_, to_info(std::move(value))));
}

// Returns just the type and leaves the caller's value alone, where `expr_type_checked` consumes
// the value and returns a new one.
Ty ParserSema::expr_type_or_error(parser::Parser&, const ExprValue& value) {
  return sema::expr_type_or_error(sema_, to_info(value));
}

// Returns 0 when there is no result, as for a procedure. `record_member_stop` uses this for
// operands that have no type yet.
Ty ParserSema::call_result_type(const ExprValue& value) { return sema::call_result_type(sema_.db(), to_info(value)); }

Ty ParserSema::for_in_element_type(parser::Parser&, const ExprValue& collection) {
  return sema::for_in_element_type(sema_, to_info(collection));
}

types::Attribute ParserSema::make_attribute(Ty ty, std::vector<types::AttributeArg> args) {
  return new_attribute(ty, std::move(args));
}

// Only the constant and its type enter the attribute argument; the symbol and the other parts of
// the expression are left behind.
types::AttributeArg ParserSema::make_attribute_arg(const ExprValue& value) {
  return new_attribute_arg(sema_, value.value, value.ty);
}

}  // namespace korvex::sema
