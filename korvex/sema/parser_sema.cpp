#include "korvex/sema/parser_sema.h"

#include <algorithm>
#include <compare>
#include <cstdint>

#include "korvex/parser/decl_records.h"
#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/sema/declarations.h"
#include "korvex/sema/type_construction.h"
#include "korvex/sema/type_sections.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/utils/literal_text.h"
#include "support/core/name_hash.h"
#include "support/utf8/utf8.h"

namespace korvex::sema {

using parser::ExprValue;
using types::Sym;
using types::Ty;
using utils::ConstKind;
using utils::ConstValue;
namespace lf = lookup_flag;
namespace td = types::ty_data;

static_assert(static_cast<uint8_t>(parser::ScopeKind::Block) == static_cast<uint8_t>(ScopeKind::Block) &&
              static_cast<uint8_t>(parser::ScopeKind::Routine) == static_cast<uint8_t>(ScopeKind::Routine));
static_assert(static_cast<uint8_t>(parser::DeclKindCode::Label) == static_cast<uint8_t>(DeclKind::Label) &&
              static_cast<uint8_t>(parser::DeclKindCode::Method) == static_cast<uint8_t>(DeclKind::Method));

namespace {

DeclName decl_name(const parser::Ident& id) { return DeclName{id.text, id.start, id.start + id.len, id.kibitz}; }

DeclPrefix decl_prefix(parser::TakenAttrs& attrs) {
  const uint32_t doc_end = attrs.doc_start != 0 ? attrs.doc_start + attrs.doc_len : 0;
  return DeclPrefix{std::move(attrs.list), attrs.doc_start, doc_end};
}

std::vector<ParamDecl> param_decls(const std::vector<parser::FormalParam>& params) {
  std::vector<ParamDecl> out;
  out.reserve(params.size());
  for (const parser::FormalParam& f : params) {
    std::optional<ConstValue> def;
    if (f.default_value) def = f.default_value->value ? *f.default_value->value : ConstValue::error();
    out.push_back(ParamDecl{std::move(def), f.name.text.view(), f.ty, f.modifier, f.name.start, f.name.len});
  }
  return out;
}

types::MethodKind method_kind(uint8_t byte) { return static_cast<types::MethodKind>(std::min<uint8_t>(byte, 8)); }

bool is_relational(parser::BinaryOp op) {
  using B = parser::BinaryOp;
  switch (op) {
    case B::Equal: case B::NotEqual: case B::LessThan: case B::LessThanOrEqual: case B::GreaterThan:
    case B::GreaterThanOrEqual: case B::Is: case B::IsNot: case B::In: case B::NotIn:
      return true;
    default:
      return false;
  }
}

// Folds two constants; none when the operator does not fold.
std::optional<ConstValue> fold(parser::BinaryOp op, const ConstValue& a, const ConstValue& b) {
  using B = parser::BinaryOp;
  const bool booleans = a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean;
  const std::partial_ordering order = ConstValue::compare(a, b);
  switch (op) {
    case B::Plus: return ConstValue::add(a, b);
    case B::Minus: return ConstValue::sub(a, b);
    case B::Multiply: return ConstValue::mul(a, b);
    case B::Divide: return ConstValue::divide(a, b);
    case B::Div: return ConstValue::int_divide(a, b).value_or(ConstValue::error());
    case B::Mod: return ConstValue::modulo(a, b).value_or(ConstValue::error());
    case B::Equal: return ConstValue::boolean(a == b);
    case B::NotEqual: return ConstValue::boolean(!(a == b));
    case B::LessThan: return ConstValue::boolean(order < 0);
    case B::LessThanOrEqual: return ConstValue::boolean(order <= 0);
    case B::GreaterThan: return ConstValue::boolean(order > 0);
    case B::GreaterThanOrEqual: return ConstValue::boolean(order >= 0);
    case B::And: return booleans ? ConstValue::boolean(a.as_boolean() && b.as_boolean()) : ConstValue::bit_and(a, b);
    case B::Or: return booleans ? ConstValue::boolean(a.as_boolean() || b.as_boolean()) : ConstValue::bit_or(a, b);
    case B::Xor: return booleans ? ConstValue::boolean(a.as_boolean() != b.as_boolean()) : ConstValue::bit_xor(a, b);
    case B::Shl: return ConstValue::shl(a, b);
    case B::Shr: return ConstValue::shr(a, b);
    default: return std::nullopt;
  }
}

}  // namespace

parser::LineCol ParserSema::line_col(source::SourcePos pos) {
  LineColumn lc = sema_.line_col(pos);
  return {lc.file, lc.line, lc.column};
}

void ParserSema::record_member_stop(parser::Parser&, const ExprValue& operand) {
  sema_.kibitz_context().container = operand.ty ? operand.ty : call_result_type(operand);
}

bool ParserSema::expr_value_type(parser::Parser&, const ExprValue& value, parser::KibitzMode mode) {
  KibitzContext& k = sema_.kibitz_context();
  Sym x = value.sym;
  k.container = value.owner;
  if (mode == parser::KibitzMode::TypeDefinition && x) {
    Sym target = sema_.kibitz_target(x);
    k.sym = target;
    k.expr_ty = target ? types::sym::ty(sema_.db(), target) : Ty();
    if (!target) return false;
    x = target;
  } else {
    k.sym = x;
    k.expr_ty = value.ty ? value.ty : call_result_type(value);
    if (!x) return false;
  }
  return !sema_.pending_bodies().contains(x.value);
}

void ParserSema::add_named_loc(parser::NamedLocItem item, source::SourcePos start, uint32_t length) {
  // The parser numbers its items from 27 ("requires") in section-record order.
  SectionRecord r;
  const int variant = static_cast<int>(item.kind) - parser::named_loc::kRequires + 1;
  r.kind = variant >= 1 && variant <= static_cast<int>(SectionKind::End) ? static_cast<SectionKind>(variant)
                                                                         : SectionKind::UsedUnit;
  r.text = wisp::WispText(r.kind == SectionKind::UsesKeyword || item.name.empty() ? item.text : item.name);
  sema_.add_named_loc(std::move(r), start, length);
}

void ParserSema::push_scope(parser::ScopeKind kind, Ty ty, bool finalization) {
  sema_.push_scope(static_cast<ScopeKind>(kind), ty, finalization);
}

Sym ParserSema::declare_symbol(parser::TakenAttrs attrs, const parser::Ident& name, parser::DeclKindCode code,
                               uint8_t payload) {
  return sema::declare_symbol(sema_, decl_prefix(attrs), decl_name(name), static_cast<DeclKind>(code), payload);
}

void ParserSema::sym_set_flags(Sym sym, uint16_t flags) {
  if (sym) sema::sym_set_flags(sema_, sym, flags);
}

Ty ParserSema::resolve_type_of_sym(Sym sym, types::ObjectKind kind) { return make_object_type(sema_, sym, kind); }

std::optional<Sym> ParserSema::complete_forward_type(parser::TakenAttrs& attrs, const parser::Ident& name,
                                                     uint8_t arity) {
  DeclPrefix prefix = decl_prefix(attrs);
  if (Sym s = sema_.type_sections().reuse_forward_type(sema_, prefix, decl_name(name), arity)) return s;
  // Not a completion: the caller declares the name with its attributes.
  attrs.list = std::move(prefix.attributes);
  return std::nullopt;
}

void ParserSema::declare_generic_params(Sym sym, const std::vector<parser::TypeParamGroup>& groups) {
  std::vector<std::vector<GenericParam>> converted;
  converted.reserve(groups.size());
  for (const parser::TypeParamGroup& g : groups) {
    std::vector<Ty> constraints = g.constraints ? g.constraints->types : std::vector<Ty>();
    std::vector<GenericParam>& out = converted.emplace_back();
    for (const parser::TypeParamName& n : g.names) out.push_back(GenericParam{n.attrs, decl_name(n.name), constraints});
  }
  sema::declare_generic_params(sema_, sym, converted);
}

void ParserSema::declare_type_param(const std::vector<parser::TypeParamGroup>& groups) {
  std::vector<DeclName> names;
  for (const parser::TypeParamGroup& g : groups)
    for (const parser::TypeParamName& n : g.names) names.push_back(decl_name(n.name));
  sema::declare_type_param(sema_, names);
}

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

void ParserSema::set_sym_value(Sym sym, const ExprValue& value) {
  if (sym) sema::set_sym_value(sema_, sym, value.value);
}

void ParserSema::set_enum_member_value(Sym member, const ConstValue& value) {
  if (member) set_enum_value(sema_, member, value);
}

void ParserSema::set_default_property(Sym property) { sema::set_default_property(sema_, property); }

void ParserSema::set_array_property_type(Sym property, const std::vector<parser::FormalParam>& index_params,
                                         Ty element) {
  make_property_signature(sema_, property, param_decls(index_params), element);
}

void ParserSema::set_object_ancestor(Ty ancestor) { set_ancestor(sema_, ancestor); }
void ParserSema::add_object_ancestor(Ty extended) { set_helper_target(sema_, extended); }
void ParserSema::apply_implicit_ancestor() { sema::apply_implicit_ancestor(sema_); }
void ParserSema::set_object_def_flag(uint8_t bit) { sema::set_object_def_flag(sema_, bit); }
void ParserSema::set_object_interfaces(std::vector<Ty> interfaces) { set_interfaces(sema_, std::move(interfaces)); }
void ParserSema::add_method_resolution(Ty intf, wisp::WispText intf_method, wisp::WispText impl_method) {
  sema::add_method_resolution(sema_, intf, intf_method.view(), impl_method.view());
}

Ty ParserSema::signature_type(Sym routine, const parser::RoutineSignature& sig) {
  Signature s;
  s.kind = method_kind(sig.kind);
  if (sig.params) s.params = param_decls(*sig.params);
  s.result = sig.result;
  s.convention = sig.convention;
  s.directives = sig.directives;
  s.extra_flags = sig.hints;
  return make_proc_type(sema_, routine, s);
}

Ty ParserSema::find_declared_overload(Sym routine, const parser::RoutineSignature& sig) {
  std::optional<std::vector<Ty>> params;
  if (sig.params) {
    params.emplace();
    for (const parser::FormalParam& f : *sig.params) params->push_back(f.ty);
  }
  return find_overload_by_signature(sema_, routine, params, sig.result);
}

void ParserSema::link_param_locations(Ty routine_type, const parser::RoutineSignature& sig) {
  if (!sig.params) return;
  std::vector<DeclName> names;
  for (const parser::FormalParam& f : *sig.params) names.push_back(decl_name(f.name));
  add_param_impl_locs(sema_, routine_type, names);
}

bool ParserSema::is_abstract_routine(Ty routine_type) { return routine_is_abstract(sema_, routine_type); }

Sym ParserSema::lookup_ident(parser::Parser&, const parser::Ident& name) {
  LookupResult r = sema_.lookup(Ty(), name.text.view(), 0, lf::kUsedUnits);
  Sym found = r.ok() ? r.sym : Sym();
  if (name.kibitz) sema_.kibitz_context().sym = found;
  return found;
}

Ty ParserSema::lookup_in_container(const parser::NameSegment& segment) {
  const auto arity = static_cast<uint8_t>(std::min<size_t>(segment.type_args.size(), 255));
  return lookup_container_type(sema_, segment.ident.text.view(), arity);
}

Sym ParserSema::lookup_routine_name(Ty qualifier, const wisp::WispText& name, uint8_t arity) {
  return find_method_for_impl(sema_, qualifier, DeclName{name, 0, 0, false}, arity);
}

uint8_t ParserSema::classify_name(const wisp::WispText& name) {
  if (sema_.classify_type_name(name.view()) == 0) return 0;
  LookupResult r = sema_.lookup(Ty(), name.view(), 0, lf::kUsedUnits);
  return r.ok() && std::holds_alternative<types::sym_kind::Constant>(types::sym::kind(sema_.db(), r.sym)) ? 1 : 2;
}

bool ParserSema::is_declared(parser::Parser&, const source::QualifiedIdent& name) {
  return sema_.lookup(Ty(), name.value_text.view(), 0, lf::kUsedUnits).ok();
}

bool ParserSema::is_open_scope_type(Sym sym) { return is_enclosing_object_type(sema_, sym); }

Ty ParserSema::resolve_type_name(Ty parent, const parser::NameSegment& segment, bool attribute) {
  return sema_.resolve_type_name(parent, segment.ident.text.view(), segment.ident.kibitz, segment.type_args,
                                 attribute);
}

Sym ParserSema::resolve_type_name_quiet(const parser::NameSegment& segment, bool attribute) {
  const auto arity = static_cast<uint8_t>(std::min<size_t>(segment.type_args.size(), 255));
  return sema_.lookup_type_sym(Ty(), segment.ident.text.view(), arity, attribute);
}

Ty ParserSema::forward_type_ref(Sym declaring, const parser::NameSegment& segment) {
  return sema_.type_sections().add_pending_type_ref(sema_, declaring, decl_name(segment.ident));
}

Ty ParserSema::object_type_of(Sym sym) { return object_type_of_sym(sema_, sym); }
Sym ParserSema::type_sym(Ty ty) { return ty ? types::ty::declaring_sym(sema_.db(), ty) : Sym(); }

Ty ParserSema::error_type(Sym declaring) { return make_opaque_type(sema_, declaring); }
Ty ParserSema::array_type(Sym declaring, Ty index, Ty element) {
  return make_array_type(sema_, declaring, index, element);
}
Ty ParserSema::dynamic_array_type(Sym declaring, Ty element) { return make_dynamic_array_type(sema_, declaring, element); }
Ty ParserSema::open_array_type(Ty element) { return make_open_array_type(sema_, element); }
Ty ParserSema::array_of_const_type() { return make_array_of_const_type(sema_); }
Ty ParserSema::set_type(Sym declaring, Ty element) { return make_set_type(sema_, declaring, element); }
Ty ParserSema::pointer_type(Sym declaring, Ty target) { return make_pointer_type(sema_, declaring, target); }
Ty ParserSema::class_ref_type(Sym declaring, Ty target) { return make_class_ref_type(sema_, declaring, target); }
Ty ParserSema::file_of_type(Sym declaring, Ty element) { return make_file_type(sema_, declaring, element); }
Ty ParserSema::distinct_type(Sym declaring, Ty of) { return copy_type(sema_, declaring, of); }
Ty ParserSema::enum_type(Sym declaring, uint8_t scoping) { return make_enum_type(sema_, declaring, scoping); }

Ty ParserSema::subrange_type(Sym declaring, const ExprValue& low, const ExprValue& high) {
  return make_subrange_type(sema_, declaring, Bound{low.value, low.ty}, Bound{high.value, high.ty});
}
Ty ParserSema::short_string_type(Sym declaring, const ExprValue& length) {
  return make_short_string_type(sema_, declaring, length.value);
}
Ty ParserSema::code_page_string_type(Sym declaring, const ExprValue& code_page) {
  return make_code_page_string_type(sema_, declaring, code_page.value);
}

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
  return size ? std::optional<uint64_t>(*size) : std::nullopt;
}

// --- Expressions ---

ExprValue ParserSema::literal_value(parser::Parser&, parser::LiteralKind kind, source::SourcePos start,
                                    uint32_t length) {
  const std::string text = sema_.range_text(start, length);
  switch (kind) {
    case parser::LiteralKind::Integer: {
      const std::optional<uint64_t> v = utils::parse_int_literal_text(text);
      if (!v) return constant(ConstValue::error(), sema_.builtin(BuiltinSlot::Integer));
      struct Range {
        uint64_t max;
        BuiltinSlot slot;
      };
      static constexpr Range kRanges[] = {{127, BuiltinSlot::ShortInt},        {255, BuiltinSlot::Byte},
                                          {32767, BuiltinSlot::SmallInt},      {65535, BuiltinSlot::Word},
                                          {2147483647, BuiltinSlot::Integer},  {4294967295u, BuiltinSlot::Cardinal},
                                          {INT64_MAX, BuiltinSlot::Int64},     {UINT64_MAX, BuiltinSlot::UInt64}};
      size_t i = 0;
      while (*v > kRanges[i].max) ++i;
      const Ty ty = sema_.builtin(kRanges[i].slot);
      if (i < 6) return constant(ConstValue::integer(static_cast<int32_t>(static_cast<uint32_t>(*v))), ty);
      return constant(ConstValue::int64(static_cast<int64_t>(*v)), ty);
    }
    case parser::LiteralKind::Real: {
      const std::optional<double> v = utils::parse_float_literal_text(text);
      return constant(v ? ConstValue::extended(*v) : ConstValue::error(), sema_.builtin(BuiltinSlot::Extended));
    }
    case parser::LiteralKind::String: {
      std::optional<std::string> v = utils::decode_string_literal(text);
      if (!v) return constant(ConstValue::error(), sema_.string_type());
      // One character up to U+FFFF is a Char.
      bool one_char = false;
      if (!v->empty()) {
        const support::utf8::Step first = support::utf8::step(*v, 0);
        one_char = first.length == v->size() && first.code <= 0xFFFF;
      }
      return constant(ConstValue::string(std::move(*v)), one_char ? sema_.builtin(BuiltinSlot::Char) : sema_.string_type());
    }
    case parser::LiteralKind::Nil:
      return constant(ConstValue::int64(0), sema_.builtin(BuiltinSlot::Pointer));
  }
  return {};
}

ExprValue ParserSema::boolean_constant(parser::Parser&, bool value) {
  return constant(ConstValue::boolean(value), sema_.builtin(BuiltinSlot::Boolean));
}

ExprValue ParserSema::unary_value(parser::Parser&, parser::UnaryOp op, ExprValue operand) {
  Ty ty = operand.ty ? operand.ty : call_result_type(operand);
  if (op == parser::UnaryOp::AddressOf) return typed(sema_.builtin(BuiltinSlot::Pointer));
  if (!operand.value) return typed(ty);
  switch (op) {
    case parser::UnaryOp::Plus: return constant(std::move(*operand.value), ty);
    case parser::UnaryOp::Minus:
      if (operand.value->kind() == ConstKind::Extended)
        return constant(ConstValue::extended(-operand.value->as_extended()), ty);
      return constant(ConstValue::sub(ConstValue::integer(0), *operand.value), ty);
    case parser::UnaryOp::Not: return constant(ConstValue::not_(std::move(*operand.value)), ty);
    default: return typed(ty);
  }
}

ExprValue ParserSema::binary_value(parser::Parser&, parser::BinaryOp op, ExprValue left, ExprValue right) {
  Ty ty;
  if (is_relational(op)) {
    ty = sema_.builtin(BuiltinSlot::Boolean);
  } else if (op == parser::BinaryOp::Divide) {
    ty = sema_.builtin(BuiltinSlot::Extended);
  } else {
    ty = left.ty ? left.ty : call_result_type(left);
    if (!ty) ty = right.ty ? right.ty : call_result_type(right);
  }
  if (left.value && right.value)
    if (std::optional<ConstValue> v = fold(op, *left.value, *right.value)) return constant(std::move(*v), ty);
  return typed(ty);
}

ExprValue ParserSema::value_of(Sym sym, Ty owner, types::TypeArgs type_args) {
  types::Db& db = sema_.db();
  ExprValue v;
  v.sym = sym;
  v.owner = owner;
  v.type_args = type_args;
  const types::SymKind& k = types::sym::kind(db, sym);
  if (types::kind_is_method(k)) {
    v.routine_ref = true;
    return v;
  }
  if (const ConstValue* c = types::sym::const_value(db, sym); c && !std::holds_alternative<types::sym_kind::Param>(k))
    v.value = *c;
  Ty t = types::sym::ty(db, sym);
  // A procedural variable, field or property names a call.
  if (t && types::ty::proc_def(db, types::ty::resolve_generic_instance(db, t)) && !types::kind_is_type(k)) {
    v.routine_ref = true;
    return v;
  }
  v.ty = t;
  return v;
}

ExprValue ParserSema::resolve_name(parser::Parser&, const ExprValue* qualifier, const parser::Ident& name,
                                   types::TypeArgs type_args, bool in_conditional, bool inherited, bool) {
  std::string_view text = name.text.view();
  if (in_conditional && !qualifier) {
    ExprValue v;
    if (support::names_equal(text, "SizeOf")) v.intrinsic = parser::IntrinsicKind::SizeOf;
    if (support::names_equal(text, "Declared")) v.intrinsic = parser::IntrinsicKind::Declared;
    if (support::names_equal(text, "Defined")) v.intrinsic = parser::IntrinsicKind::Defined;
    if (v.intrinsic != parser::IntrinsicKind::None) return v;
  }
  Ty scope;
  if (qualifier) {
    scope = qualifier->ty ? qualifier->ty : call_result_type(*qualifier);
    if (!scope) return {};
  } else if (inherited) {
    // `inherited Foo` inside a method: the ancestors of the method's class.
    if (auto* local = std::get_if<types::sema_scope::Local>(&sema_.scope(sema_.current_scope())))
      scope = local->scope.self_ty.value_or(Ty());
    if (!scope) return {};
  }
  const auto arity = static_cast<uint8_t>(std::min<size_t>(types::type_args::len(sema_.db(), type_args), 255));
  LookupResult r = sema_.lookup(scope, text, arity, lf::kUsedUnits | (inherited ? lf::kAncestorsOnly : 0));
  if (!r.ok()) return {};
  if (name.kibitz) sema_.kibitz_context().sym = r.sym;
  return value_of(r.sym, r.ty, type_args);
}

ExprValue ParserSema::routine_call_value(parser::Parser&, ExprValue callee, std::vector<ExprValue> args) {
  // A type name with one argument is a cast: the type, the argument's value.
  if (callee.sym && types::kind_is_type(types::sym::kind(sema_.db(), callee.sym))) {
    if (args.size() != 1) return callee;
    ExprValue v = typed(callee.ty);
    v.sym = callee.sym;
    v.value = std::move(args[0].value);
    return v;
  }
  return typed(call_result_type(callee));
}

ExprValue ParserSema::index_value(parser::Parser&, ExprValue operand, std::vector<ExprValue>) {
  types::Db& db = sema_.db();
  Ty t = types::ty::resolve_generic_instance(db, operand.ty ? operand.ty : call_result_type(operand));
  if (auto* a = types::ty::get_if<td::Array>(db, t)) return typed(a->element);
  if (types::ty::get_if<td::String>(db, t)) return typed(sema_.builtin(BuiltinSlot::Char));
  return {};
}

ExprValue ParserSema::deref_value(parser::Parser&, ExprValue operand) {
  types::Db& db = sema_.db();
  Ty t = types::ty::resolve_generic_instance(db, operand.ty ? operand.ty : call_result_type(operand));
  auto* p = types::ty::get_if<td::Pointer>(db, t);
  return p ? typed(p->target) : ExprValue{};
}

ExprValue ParserSema::inherited_value(parser::Parser&) { return {}; }

ExprValue ParserSema::conditional_value(parser::Parser&, ExprValue, ExprValue then_value, ExprValue else_value) {
  Ty t = then_value.ty ? then_value.ty : call_result_type(then_value);
  if (!t) t = else_value.ty ? else_value.ty : call_result_type(else_value);
  return typed(t);
}

ExprValue ParserSema::anonymous_method_value(parser::Parser&, Ty routine_type) { return typed(routine_type); }

ExprValue ParserSema::sizeof_value(parser::Parser&, ExprValue argument) {
  Ty t = argument.ty ? argument.ty : call_result_type(argument);
  std::optional<uint32_t> size;
  if (t) size = sema::type_size(sema_.db(), t, static_cast<uint8_t>(sema_.compiler_options().platform));
  return constant(size ? ConstValue::integer(static_cast<int32_t>(*size)) : ConstValue::error(),
                  sema_.builtin(BuiltinSlot::Integer));
}

ExprValue ParserSema::string_type_value(parser::Parser&) { return typed(sema_.string_type()); }
ExprValue ParserSema::file_type_value(parser::Parser&) { return typed(sema_.file_type()); }

ExprValue ParserSema::expr_type_checked(parser::Parser&, ExprValue value) {
  if (!value.ty) value.ty = call_result_type(value);
  return value;
}

Ty ParserSema::expr_type_or_error(parser::Parser&, const ExprValue& value) {
  if (value.ty) return value.ty;
  if (Ty t = call_result_type(value)) return t;
  return sema_.builtin(BuiltinSlot::ErrorType);
}

Ty ParserSema::call_result_type(const ExprValue& value) {
  if (!value.routine_ref || !value.sym) return Ty();
  types::Db& db = sema_.db();
  Ty t = types::ty::resolve_generic_instance(db, types::sym::ty(db, value.sym));
  types::ty::Callable c = t ? types::ty::callable_proc_def(db, t) : types::ty::Callable{};
  if (!c.def) return Ty();
  return types::ty::resolve_generic_instance(db, types::proc_def::result_ty(db, c.def));
}

types::Attribute ParserSema::make_attribute(Ty ty, std::vector<types::AttributeArg> args) {
  return new_attribute(ty, std::move(args));
}

types::AttributeArg ParserSema::make_attribute_arg(const ExprValue& value) {
  return new_attribute_arg(sema_, value.value, value.ty);
}

}  // namespace korvex::sema
