/*
 * Stands between the parser, which calls the virtual methods, and one analyser held by value, to
 * which the real answers are delegated. Files, positions, scopes, type-name lookup and pending
 * bodies all act on that analyser's state, so what one call changes, a later one sees. The
 * remaining overrides answer with null handles, default values or their own argument, which lets a
 * parse run on without building types or declaring symbols. finish() moves the analyser out and
 * wraps its output, so it has to be the last call.
 */
#pragma once
// The parser's analyser interface over a Sema, for tests that run the real
// parser over fixture units. The unit entry, uses clauses, scopes, name
// lookup, files and error reporting go to the Sema; the operations of the
// declaration, type and expression analysis answer with empty values here.

#include <memory>

#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/parser/sema.h"
#include "korvex/sema/sema.h"

namespace korvex::sema::testing {

// The parser hands its result on through the base class, so a reader has to downcast to this type
// to reach `output`.
class BridgeOutput : public parser::SemaOutput {
 public:
  explicit BridgeOutput(sema::SemaOutput out) : output(std::move(out)) {}
  sema::SemaOutput output;
};

// Owns the analyser outright. A parser that owns this object therefore owns the whole analysis
// state, and the state ends with it unless finish() has taken it out.
class BridgeSema final : public parser::Sema {
 public:
  explicit BridgeSema(sema::Sema s) : sema(std::move(s)) {}
  sema::Sema sema;
  // Handed out by reference, so a change the parser makes to the options lasts for the life of
  // this object.
  parser::CompilerOptions options;
  // Separate from the kibitz context inside the Sema: what the parser writes here is not part of
  // the output that finish() returns.
  parser::KibitzContext kibitz;

  source::SourceFile source_file() override { return sema.source_file(); }
  std::string_view source_text(source::SourceFile file) override { return sema.source_text(file); }
  // `base` is the file that holds the directive. A name that cannot be found gives a null file
  // rather than an error, so the caller must test the result.
  source::SourceFile resolve_file(std::string_view name, source::SourceFile base) override {
    return sema.resolve_include(name, base);
  }
  std::string file_path(source::SourceFile file) override { return sema.include_file_path(file); }
  support::Result<std::string_view> file_text(source::SourceFile file) override {
    return sema.include_file_text(file);
  }
  // The included text gets a range of its own in the position space of the main file. The result
  // is the position of its first character, so that start + 3 means the fourth character of the
  // include, and resolve_position() leads back to the right file.
  support::Result<source::SourcePos> add_include(source::SourceFile file, uint64_t len, source::SourcePos at,
                                                 uint32_t at_len) override {
    return sema.add_include(file, len, at, at_len);
  }
  source::FileOffset resolve_position(source::SourcePos pos) override { return sema.source_map().resolve(pos); }
  std::string range_text(source::SourcePos start, uint32_t length) override { return sema.range_text(start, length); }
  parser::LineCol line_col(source::SourcePos pos) override {
    LineColumn lc = sema.line_col(pos);
    return {lc.file, lc.line, lc.column};
  }
  std::string describe_location(source::SourcePos pos) override { return sema.describe_location(pos).display(); }
  // The Sema counts the error even when the diagnostic log is off; only placing and formatting it
  // are then skipped.
  void report_error(source::SourcePos start, uint32_t length, syntax::DiagnosticKind kind) override {
    sema.report_error(start, length, kind);
  }
  parser::CompilerOptions& compiler_options() override { return options; }
  parser::KibitzContext& kibitz_context() override { return kibitz; }
  void record_member_stop(parser::Parser&, const parser::ExprValue&) override {}
  bool expr_value_type(parser::Parser&, const parser::ExprValue&, parser::KibitzMode) override { return false; }
  // No symbol is ever taken for the target, so the Sema's own kibitz_stop_at() is not consulted
  // through this class.
  bool is_kibitz_target(types::Sym, parser::KibitzMode) override { return false; }
  void mark_top_scope(types::Sym) override {}

  void use_system_units() override { sema.use_implicit_units(); }
  // The parser gives the doc comment as start and length, the Sema wants start and end: start 10
  // with length 5 is passed on as 10 and 15. The kind crosses as a plain number, so both sides
  // must agree on the enumerator values.
  types::Sym declare_main_unit(parser::MainFileKind kind, const source::QualifiedIdent& name,
                               source::SourcePos doc_start, uint32_t doc_len) override {
    return sema.declare_main_file_name(static_cast<uint8_t>(kind), name, doc_start, doc_start + doc_len);
  }
  void use_unit(const source::QualifiedIdent& name) override { sema.use_unit(name); }
  // The view points into the by-value parameter `path` and is valid only until this call returns.
  // A missing path stays nullopt and is not turned into an empty string. The Sema keeps the path
  // with forward slashes, so sub\Bar.pas reads back as sub/Bar.pas.
  void add_main_used_unit(const source::QualifiedIdent& name, std::optional<std::string> path) override {
    sema.add_main_unit(name, path ? std::optional<std::string_view>(*path) : std::nullopt);
  }
  void add_required_package(const source::QualifiedIdent& name) override {
    sema.add_required_package(name.value_text);
  }
  void resolve_main_uses() override { sema.use_main_units(); }
  // Every location gets the number 0, so callers cannot tell two locations apart by it.
  uint32_t add_loc(types::Sym, source::SourcePos, source::SourcePos, source::SourcePos, uint32_t) override {
    return 0;
  }
  void add_named_loc(parser::NamedLocItem, source::SourcePos, uint32_t) override {}

  // The cast goes by number between two separate enums. Their enumerators must stay in the same
  // order, or a scope of the wrong kind would be opened without any compile error.
  void push_scope(parser::ScopeKind kind, types::Ty ty, bool finalization) override {
    sema.push_scope(static_cast<ScopeKind>(kind), ty, finalization);
  }
  // Closes one level at a time: with a routine, a with and a block open, it takes three calls to
  // get back to the unit scope.
  void end_scope() override { sema.end_scope(); }
  // Answers null and enters nothing in the open scope, so a declaration parsed through here is not
  // found by a later lookup_ident().
  types::Sym declare_symbol(parser::TakenAttrs, const parser::Ident&, parser::DeclKindCode, uint8_t) override {
    return {};
  }
  void sym_set_flags(types::Sym, uint16_t) override {}
  types::Ty declare_type_section_sym(types::Sym, uint8_t) override { return {}; }
  types::Ty resolve_type_of_sym(types::Sym, types::ObjectKind) override { return {}; }
  void begin_type_section(source::SourcePos) override {}
  bool end_type_section() override { return false; }
  // nullopt tells the parser that no earlier forward declaration was completed by this name.
  std::optional<types::Sym> complete_forward_type(parser::TakenAttrs&, const parser::Ident&, uint8_t) override {
    return std::nullopt;
  }
  bool top_scope_has_sym(types::Sym) override { return false; }
  void declare_generic_params(types::Sym, const std::vector<parser::TypeParamGroup>&) override {}
  void declare_type_param(const std::vector<parser::TypeParamGroup>&) override {}
  void declare_in_enclosing_scope(types::Sym, source::SourceRange) override {}
  types::Sym declare_invoke_method(types::Sym, bool) override { return {}; }
  void set_sym_type(types::Sym, types::Ty) override {}
  void set_sym_value(types::Sym, const parser::ExprValue&) override {}
  void set_enum_member_value(types::Sym, const utils::ConstValue&) override {}
  void set_visibility(types::Visibility) override {}
  void set_default_property(types::Sym) override {}
  void set_array_property_type(types::Sym, const std::vector<parser::FormalParam>&, types::Ty) override {}
  void set_object_ancestor(types::Ty) override {}
  void add_object_ancestor(types::Ty) override {}
  void apply_implicit_ancestor() override {}
  void set_object_def_flag(uint8_t) override {}
  void set_object_interfaces(std::vector<types::Ty>) override {}
  void add_method_resolution(types::Ty, wisp::WispText, wisp::WispText) override {}
  // The three pending-body methods share the Sema's set, keyed by the raw symbol value. Routines
  // that carry the null symbol, as declare_symbol() returns it, share one entry. The set belongs
  // to the Sema's output, which is how a later implementation pass can learn which bodies are
  // still owed.
  void mark_body_pending(types::Sym routine) override { sema.pending_bodies().insert(routine.value); }
  void mark_body_seen(types::Sym routine) override { sema.pending_bodies().erase(routine.value); }
  bool is_body_pending(types::Sym routine) override { return sema.pending_bodies().contains(routine.value); }
  types::Ty signature_type(types::Sym, const parser::RoutineSignature&) override { return {}; }
  types::Ty find_declared_overload(types::Sym, const parser::RoutineSignature&) override { return {}; }
  void link_param_locations(types::Ty, const parser::RoutineSignature&) override {}
  bool is_abstract_routine(types::Ty) override { return false; }

  // Searches with no container and arity 0, and the flag extends the search to the used units. A
  // failed lookup becomes a null symbol, so the caller learns that nothing was found but not why.
  types::Sym lookup_ident(parser::Parser&, const parser::Ident& name) override {
    LookupResult r = sema.lookup({}, name.text.view(), 0, lookup_flag::kUsedUnits);
    return r.ok() ? r.sym : types::Sym();
  }
  types::Ty lookup_in_container(const parser::NameSegment&) override { return {}; }
  // Members and properties go through the same Sema lookup, so either method can return a symbol
  // of the other sort; the caller has to check the kind.
  types::Sym lookup_member_name(const wisp::WispText& name) override { return sema.lookup_member(name.view()); }
  types::Sym lookup_property_name(const wisp::WispText& name) override { return sema.lookup_member(name.view()); }
  types::Sym lookup_routine_name(types::Ty, const wisp::WispText&, uint8_t) override { return {}; }
  uint8_t classify_name(const wisp::WispText& name) override { return sema.classify_type_name(name.view()); }
  bool is_declared(parser::Parser&, const source::QualifiedIdent&) override { return false; }
  bool is_open_scope_type(types::Sym) override { return false; }
  bool in_local_scope(parser::Parser&) override { return sema.in_local_scope(); }
  // The segment is taken apart here because the Sema does not know the parser's struct. Its kibitz
  // mark goes along, so that the Sema can note the name under the cursor.
  types::Ty resolve_type_name(types::Ty parent, const parser::NameSegment& segment, bool attribute) override {
    return sema.resolve_type_name(parent, segment.ident.text.view(), segment.ident.kibitz, segment.type_args,
                                  attribute);
  }
  // Looks up by arity instead of by actual arguments: a segment with two type arguments asks for
  // the name with arity 2. The answer is the symbol, not an instantiated type, and the arity must
  // fit in a byte.
  types::Sym resolve_type_name_quiet(const parser::NameSegment& segment, bool attribute) override {
    return sema.lookup_type_sym({}, segment.ident.text.view(), static_cast<uint8_t>(segment.type_args.size()),
                                attribute);
  }
  types::Ty forward_type_ref(types::Sym, const parser::NameSegment&) override { return {}; }
  types::Ty current_container() override { return sema.current_container(); }
  types::Ty object_type_of(types::Sym) override { return {}; }
  types::Sym type_sym(types::Ty) override { return {}; }

  types::Ty error_type(types::Sym) override { return {}; }
  types::Ty array_type(types::Sym, types::Ty, types::Ty) override { return {}; }
  types::Ty dynamic_array_type(types::Sym, types::Ty) override { return {}; }
  types::Ty open_array_type(types::Ty) override { return {}; }
  types::Ty array_of_const_type() override { return {}; }
  types::Ty set_type(types::Sym, types::Ty) override { return {}; }
  types::Ty pointer_type(types::Sym, types::Ty) override { return {}; }
  types::Ty class_ref_type(types::Sym, types::Ty) override { return {}; }
  types::Ty file_of_type(types::Sym, types::Ty) override { return {}; }
  types::Ty distinct_type(types::Sym, types::Ty) override { return {}; }
  types::Ty enum_type(types::Sym, uint8_t) override { return {}; }
  types::Ty subrange_type(types::Sym, const parser::ExprValue&, const parser::ExprValue&) override { return {}; }
  types::Ty short_string_type(types::Sym, const parser::ExprValue&) override { return {}; }
  types::Ty code_page_string_type(types::Sym, const parser::ExprValue&) override { return {}; }
  types::Ty string_type() override { return {}; }
  types::Ty file_type() override { return {}; }
  types::Ty untyped_type() override { return {}; }
  types::TypeArgs intern_type_args(std::vector<types::Ty>) override { return {}; }
  // The given arguments come back unchanged with 0 beside them, so nothing is added from the type.
  std::pair<types::TypeArgs, uint32_t> type_args_of(types::Ty, types::TypeArgs args) override { return {args, 0}; }
  // nullopt means that the size is not known, which a caller can tell from a real size of 0.
  std::optional<uint64_t> type_size(types::Ty, std::vector<types::Ty>&) override { return std::nullopt; }

  parser::ExprValue literal_value(parser::Parser&, parser::LiteralKind, source::SourcePos, uint32_t) override {
    return {};
  }
  // A real constant, unlike literal_value(). It does not survive an operator, though: for `not
  // True`, unary_value() drops its operand and returns the default value.
  parser::ExprValue boolean_constant(parser::Parser&, bool value) override {
    return parser::ExprValue::constant(utils::ConstValue::boolean(value));
  }
  parser::ExprValue unary_value(parser::Parser&, parser::UnaryOp, parser::ExprValue) override { return {}; }
  parser::ExprValue binary_value(parser::Parser&, parser::BinaryOp, parser::ExprValue, parser::ExprValue) override {
    return {};
  }
  parser::ExprValue resolve_name(parser::Parser&, const parser::ExprValue*, const parser::Ident&, types::TypeArgs,
                                 bool, bool, bool) override {
    return {};
  }
  // The callee passes through untouched, as the value does in expr_type_checked(), so neither step
  // loses what an earlier one produced.
  parser::ExprValue resolve_overload(parser::Parser&, parser::ExprValue callee) override { return callee; }
  parser::ExprValue routine_call_value(parser::Parser&, parser::ExprValue, std::vector<parser::ExprValue>) override {
    return {};
  }
  parser::ExprValue index_value(parser::Parser&, parser::ExprValue, std::vector<parser::ExprValue>) override {
    return {};
  }
  parser::ExprValue deref_value(parser::Parser&, parser::ExprValue) override { return {}; }
  parser::ExprValue inherited_value(parser::Parser&) override { return {}; }
  parser::ExprValue conditional_value(parser::Parser&, parser::ExprValue, parser::ExprValue,
                                      parser::ExprValue) override {
    return {};
  }
  parser::ExprValue set_value(parser::Parser&, std::vector<parser::ExprValue>) override { return {}; }
  parser::ExprValue anonymous_method_value(parser::Parser&, types::Ty) override { return {}; }
  parser::ExprValue sizeof_value(parser::Parser&, parser::ExprValue) override { return {}; }
  parser::ExprValue string_type_value(parser::Parser&) override { return {}; }
  parser::ExprValue file_type_value(parser::Parser&) override { return {}; }
  parser::ExprValue expr_type_checked(parser::Parser&, parser::ExprValue value) override { return value; }
  types::Ty expr_type_or_error(parser::Parser&, const parser::ExprValue&) override { return {}; }
  types::Ty call_result_type(const parser::ExprValue&) override { return {}; }
  types::Ty for_in_element_type(parser::Parser&, const parser::ExprValue&) override { return {}; }

  // Takes `args` by value and moves them into the attribute, keeping their order.
  types::Attribute make_attribute(types::Ty ty, std::vector<types::AttributeArg> args) override {
    return types::Attribute{std::move(args), ty};
  }
  // An expression without a constant still yields an argument, holding a default ConstValue, so
  // the arguments after it keep their positions. A value from boolean_constant() keeps its
  // constant.
  types::AttributeArg make_attribute_arg(const parser::ExprValue& value) override {
    return types::AttributeArg{value.value.value_or(utils::ConstValue()), value.ty};
  }

  // Leaves `sema` moved from, so no other method may be called afterwards. `options` and `kibitz`
  // stay behind and die with this object.
  std::unique_ptr<parser::SemaOutput> finish() override {
    return std::make_unique<BridgeOutput>(std::move(sema).finish());
  }
};

}  // namespace korvex::sema::testing
