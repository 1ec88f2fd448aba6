/*
 * Declares the adapter through which the parser drives the analyser, and the wrapper that carries
 * the analyser's output back through the parser's interface. Operations that need no conversion
 * are forwarded inline here, while those that translate records or enums are defined in the source
 * file. All state sits in the wrapped analyser, so calls affect one another through its scopes,
 * type sections, pending bodies and cursor context. Scopes and type sections are opened and closed
 * by paired calls, and the order in which the parser makes them matters. Either `finish` or
 * `into_kibitz_result` comes last, since both move the analyser out.
 */
#pragma once
// The analyser as the parser calls it: parser::Sema implemented over one
// sema::Sema. A unit query creates the Sema, wraps it here and hands it to
// the parser, which calls it while it reads the unit; `finish` consumes it
// and returns an AnalyserOutput holding the Sema's output.
//
// The expression operations hand the parser's records to the expression
// typing (expr_typing.h) and the overload resolution (overloads.h) and
// back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/parser/sema.h"
#include "korvex/sema/sema.h"

namespace korvex::sema {

// Lets the output pass through `parser::SemaOutput`, which knows nothing of the analyser's types.
// Whoever created the `ParserSema` knows the concrete class and can cast back to reach `output`.
class AnalyserOutput final : public parser::SemaOutput {
 public:
  // Taken by value and moved, so a temporary, as in `finish`, is handed on without a copy.
  explicit AnalyserOutput(sema::SemaOutput out) : output(std::move(out)) {}
  sema::SemaOutput output;
};

// Two classes named `Sema` meet here: `parser::Sema` is the interface and `sema::Sema` the
// analyser. Inside this class the plain name means the inherited interface, so the analyser has to
// be written with its namespace.
class ParserSema final : public parser::Sema {
 public:
  // Takes over the analyser; the object it was moved from should not be used any more. The adapter
  // owns it from here until it is moved out at the end.
  explicit ParserSema(sema::Sema sema) : sema_(std::move(sema)) {}

  // The reference points into this adapter. It must not outlive it, and after `finish` or
  // `into_kibitz_result` it refers to a moved-from analyser.
  sema::Sema& analyser() { return sema_; }
  // For a parse stopped at the code-insight cursor (the parser's payload
  // names the mode): the open scopes and the context; consumes the analyser.
  KibitzResult into_kibitz_result(KibitzMode mode) { return std::move(sema_).into_kibitz_result(mode); }

  // --- Files, texts and positions ---
  source::SourceFile source_file() override { return sema_.source_file(); }
  std::string_view source_text(source::SourceFile file) override { return sema_.source_text(file); }
  source::SourceFile resolve_file(std::string_view name, source::SourceFile base) override {
    return sema_.resolve_include(name, base);
  }
  std::string file_path(source::SourceFile file) override { return sema_.include_file_path(file); }
  // The text comes back as a `Result`, so a failure to get it reaches the parser as an error and
  // is not mistaken for an empty file.
  support::Result<std::string_view> file_text(source::SourceFile file) override {
    return sema_.include_file_text(file);
  }
  // Can fail as well: the caller must check the result before it uses the position in it. The text
  // length is 64 bits wide and is passed on without narrowing, which leaves the range check to the
  // analyser.
  support::Result<source::SourcePos> add_include(source::SourceFile file, uint64_t text_len,
                                                 source::SourcePos directive_start, uint32_t directive_len) override {
    return sema_.add_include(file, text_len, directive_start, directive_len);
  }
  source::FileOffset resolve_position(source::SourcePos pos) override { return sema_.source_map().resolve(pos); }
  std::string_view range_view(source::SourcePos start, uint32_t length) override {
    return sema_.range_view(start, length);
  }
  // Defined in the source file because the analyser's line and column record is a different type
  // and has to be copied field by field.
  parser::LineCol line_col(source::SourcePos pos) override;
  std::string describe_location(source::SourcePos pos) override { return sema_.describe_location(pos).display(); }
  void report_error(source::SourcePos start, uint32_t length, syntax::DiagnosticKind kind) override {
    sema_.report_error(start, length, kind);
  }

  // --- Options and code insight ---
  parser::CompilerOptions& compiler_options() override { return sema_.compiler_options(); }
  // Returned by reference, so parser and analyser work on the same context. `record_member_stop`
  // sets its container, and `lookup_ident` and `resolve_name` set its symbol when the name is at
  // the cursor.
  parser::KibitzContext& kibitz_context() override { return sema_.kibitz_context(); }
  // Meant for the operand in front of a member name at the cursor; the type recorded may be null
  // when the operand has neither a type nor a call result.
  void record_member_stop(parser::Parser& p, const parser::ExprValue& operand) override;
  bool expr_value_type(parser::Parser& p, const parser::ExprValue& value, parser::KibitzMode mode) override;
  // The answer depends on both the symbol and the mode, and the decision is left to the analyser.
  bool is_kibitz_target(types::Sym sym, parser::KibitzMode mode) override { return sema_.kibitz_stop_at(sym, mode); }
  // Despite its name this marks the symbol in the type sections and not in the scope stack;
  // `top_scope_has_sym` asks the same place.
  void mark_top_scope(types::Sym sym) override { sema_.type_sections().mark_type_section(sema_, sym); }

  // --- Units, uses and locations ---
  void use_system_units() override { sema_.use_implicit_units(); }
  // The doc comment is given as start and length but handed on as start and end: 20 with length 30
  // becomes 20 and 50. The kind is passed as its plain byte.
  types::Sym declare_main_unit(parser::MainFileKind kind, const source::QualifiedIdent& name,
                               source::SourcePos doc_start, uint32_t doc_len) override {
    return sema_.declare_main_file_name(static_cast<uint8_t>(kind), name, doc_start, doc_start + doc_len);
  }
  void use_unit(const source::QualifiedIdent& name) override { sema_.use_unit(name); }
  // No path and an empty path stay different: only a missing one becomes `nullopt`. The view
  // points into the `path` parameter, so it is valid just for the duration of the call.
  void add_main_used_unit(const source::QualifiedIdent& name, std::optional<std::string> path) override {
    sema_.add_main_unit(name, path ? std::optional<std::string_view>(*path) : std::nullopt);
  }
  // Only the text of the name is passed on, without its source positions.
  void add_required_package(const source::QualifiedIdent& name) override {
    sema_.add_required_package(name.value_text);
  }
  void resolve_main_uses() override { sema_.use_main_units(); }
  // The location handle is unwrapped to its plain number, because the parser's interface deals in
  // `uint32_t` and not in the analyser's own type.
  uint32_t add_loc(types::Sym sym, source::SourcePos start, source::SourcePos end, source::SourcePos name_start,
                   uint32_t name_len) override {
    return sema_.add_loc(sym, start, end, name_start, name_len).value;
  }
  void add_named_loc(parser::NamedLocItem item, source::SourcePos start, uint32_t length) override;

  // --- Scopes and declarations ---
  void push_scope(parser::ScopeKind kind, types::Ty ty, bool finalization) override;
  void end_scope() override { sema_.end_scope(); }
  // Takes the attributes by value, so they are used up by the declaration. After a failed
  // `complete_forward_type` they are still there to be passed in.
  types::Sym declare_symbol(parser::TakenAttrs attrs, const parser::Ident& name, parser::DeclKindCode code,
                            uint8_t payload) override;
  void sym_set_flags(types::Sym sym, uint16_t flags) override;
  void set_decl_text(types::Sym sym, types::DeclTextKind kind, std::string_view text) override;
  void set_main_description(std::string_view text) override;
  types::Ty declare_type_section_sym(types::Sym sym, uint8_t forward_kind) override {
    return sema_.type_sections().declare_type_section_sym(sema_, sym, forward_kind);
  }
  types::Ty resolve_type_of_sym(types::Sym sym, types::ObjectKind kind) override;
  // Starts a type section; `end_type_section` closes it. The type section calls in between act on
  // the same object inside the analyser, so they have to stay between the two.
  void begin_type_section(source::SourcePos type_keyword) override {
    sema_.type_sections().begin_type_section(type_keyword);
  }
  // The result is passed on from the analyser's type sections, which do the closing work with
  // access to the whole analyser.
  bool end_type_section() override { return sema_.type_sections().end_type_section(sema_); }
  // An empty result means that no forward type was completed. The attributes are then back in
  // `attrs`, and the caller has to declare the name itself; when a symbol is returned they have
  // been used.
  std::optional<types::Sym> complete_forward_type(parser::TakenAttrs& attrs, const parser::Ident& name,
                                                  uint8_t arity) override;
  bool top_scope_has_sym(types::Sym sym) override { return sema_.type_sections().type_section_has_sym(sym); }
  void declare_generic_params(types::Sym sym, const std::vector<parser::TypeParamGroup>& groups) override;
  void declare_type_param(const std::vector<parser::TypeParamGroup>& groups) override;
  // `name_range` may hold a length in place of the end; the definition tells the two forms apart.
  void declare_in_enclosing_scope(types::Sym member, source::SourceRange name_range) override;
  types::Sym declare_invoke_method(types::Sym owner, bool is_function) override;
  void set_sym_type(types::Sym sym, types::Ty ty) override;
  void set_sym_value(types::Sym sym, const parser::ExprValue& value) override;
  void set_enum_member_value(types::Sym member, const utils::ConstValue& value) override;
  // Sets the analyser's default visibility and touches no particular symbol, so it has to be
  // called before the declarations it is meant for.
  void set_visibility(types::Visibility visibility) override { sema_.set_default_visibility(visibility); }
  void set_default_property(types::Sym property) override;
  void set_array_property_type(types::Sym property, const std::vector<parser::FormalParam>& index_params,
                               types::Ty element) override;
  void set_object_ancestor(types::Ty ancestor) override;
  void add_object_ancestor(types::Ty extended) override;
  void apply_implicit_ancestor() override;
  void set_object_def_flag(uint8_t bit) override;
  void set_object_interfaces(std::vector<types::Ty> interfaces) override;
  void add_method_resolution(types::Ty intf, wisp::WispText intf_method, wisp::WispText impl_method) override;
  void add_delegated_interface(types::Ty intf) override;
  // This and the next two methods share one collection keyed by the symbol's number. A routine
  // enters it here and leaves it in `mark_body_seen`, so whatever is still in it was marked and
  // has not had its body seen.
  void mark_body_pending(types::Sym routine) override { sema_.pending_bodies().insert(routine.value); }
  void mark_body_seen(types::Sym routine) override { sema_.pending_bodies().erase(routine.value); }
  bool is_body_pending(types::Sym routine) override { return sema_.pending_bodies().contains(routine.value); }
  // Does more than build a type: a written deprecation message is also stored for `routine`.
  types::Ty signature_type(types::Sym routine, const parser::RoutineSignature& sig) override;
  // Finds an earlier declaration from the parameter types and the result. A missing parameter list
  // and an empty one are different questions here.
  types::Ty find_declared_overload(types::Sym routine, const parser::RoutineSignature& sig) override;
  void link_param_locations(types::Ty routine_type, const parser::RoutineSignature& sig) override;
  bool is_abstract_routine(types::Ty routine_type) override;

  // --- Lookup ---
  types::Sym lookup_ident(parser::Parser& p, const parser::Ident& name) override;
  types::Ty lookup_in_container(const parser::NameSegment& segment) override;
  types::Sym lookup_member_name(const wisp::WispText& name) override { return sema_.lookup_member(name.view()); }
  // The same lookup as `lookup_member_name`: it does not check that the member found is a
  // property, so the caller has to test the kind if it matters.
  types::Sym lookup_property_name(const wisp::WispText& name) override { return sema_.lookup_member(name.view()); }
  types::Sym lookup_routine_name(types::Ty qualifier, const wisp::WispText& name, uint8_t arity) override;
  // The result is a code of 0, 1 or 2, where 1 stands for a constant; the definition gives the
  // cases.
  uint8_t classify_name(const wisp::WispText& name) override;
  bool is_declared(parser::Parser& p, const source::QualifiedIdent& name) override;
  bool is_open_scope_type(types::Sym sym) override;
  // Reads the analyser's current scope, so the answer changes with `push_scope` and `end_scope`.
  bool in_local_scope(parser::Parser&) override { return sema_.in_local_scope(); }
  types::Ty resolve_type_name(types::Ty parent, const parser::NameSegment& segment, bool attribute) override;
  // Returns a symbol and not a type, so a caller can test for a type name before it commits to
  // `resolve_type_name`.
  types::Sym resolve_type_name_quiet(const parser::NameSegment& segment, bool attribute) override;
  types::Ty forward_type_ref(types::Sym declaring, const parser::NameSegment& segment) override;
  types::Ty current_container() override { return sema_.current_container(); }
  types::Ty object_type_of(types::Sym sym) override;
  types::Sym type_sym(types::Ty ty) override;

  // --- Types ---
  types::Ty error_type(types::Sym declaring) override;
  types::Ty array_type(types::Sym declaring, types::Ty index, types::Ty element) override;
  types::Ty dynamic_array_type(types::Sym declaring, types::Ty element) override;
  types::Ty open_array_type(types::Ty element) override;
  types::Ty array_of_const_type() override;
  types::Ty set_type(types::Sym declaring, types::Ty element) override;
  types::Ty pointer_type(types::Sym declaring, types::Ty target) override;
  types::Ty class_ref_type(types::Sym declaring, types::Ty target) override;
  types::Ty file_of_type(types::Sym declaring, types::Ty element) override;
  types::Ty distinct_type(types::Sym declaring, types::Ty of) override;
  types::Ty enum_type(types::Sym declaring, uint8_t scoping) override;
  types::Ty subrange_type(types::Sym declaring, const parser::ExprValue& low, const parser::ExprValue& high) override;
  types::Ty short_string_type(types::Sym declaring, const parser::ExprValue& length) override;
  types::Ty code_page_string_type(types::Sym declaring, const parser::ExprValue& code_page) override;
  // This and the two types below are the analyser's own shared types, so they need no declaring
  // symbol.
  types::Ty string_type() override { return sema_.string_type(); }
  types::Ty file_type() override { return sema_.file_type(); }
  types::Ty untyped_type() override { return sema_.untyped_type(); }
  // An empty list gives the null `TypeArgs`, so callers need not test for it before the call.
  types::TypeArgs intern_type_args(std::vector<types::Ty> items) override;
  std::pair<types::TypeArgs, uint32_t> type_args_of(types::Ty owner, types::TypeArgs explicit_args) override;
  // Empty when the size cannot be determined. The size depends on the platform in the compiler
  // options at the time of the call; `in_progress` is neither read nor changed.
  std::optional<uint64_t> type_size(types::Ty ty, std::vector<types::Ty>& in_progress) override;

  // --- Expressions ---
  parser::ExprValue literal_value(parser::Parser& p, parser::LiteralKind kind, source::SourcePos start,
                                  uint32_t length) override;
  parser::ExprValue boolean_constant(parser::Parser& p, bool value) override;
  parser::ExprValue unary_value(parser::Parser& p, parser::UnaryOp op, parser::ExprValue operand) override;
  parser::ExprValue binary_value(parser::Parser& p, parser::BinaryOp op, parser::ExprValue left,
                                 parser::ExprValue right) override;
  // `qualifier` is null for an unqualified name. It is only borrowed: its value is copied during
  // the call and the pointer is not kept.
  parser::ExprValue resolve_name(parser::Parser& p, const parser::ExprValue* qualifier, const parser::Ident& name,
                                 types::TypeArgs type_args, bool in_conditional, bool inherited,
                                 bool insight) override;
  parser::ExprValue resolve_overload(parser::Parser& p, parser::ExprValue callee) override;
  // Both the callee and the arguments are used up; the returned value describes the call and takes
  // their place in the parser.
  parser::ExprValue routine_call_value(parser::Parser& p, parser::ExprValue callee,
                                       std::vector<parser::ExprValue> args) override;
  parser::ExprValue index_value(parser::Parser& p, parser::ExprValue operand,
                                std::vector<parser::ExprValue> args) override;
  parser::ExprValue deref_value(parser::Parser& p, parser::ExprValue operand) override;
  parser::ExprValue inherited_value(parser::Parser& p) override;
  parser::ExprValue conditional_value(parser::Parser& p, parser::ExprValue cond, parser::ExprValue then_value,
                                      parser::ExprValue else_value) override;
  parser::ExprValue set_value(parser::Parser& p, std::vector<parser::ExprValue> elements) override;
  parser::ExprValue anonymous_method_value(parser::Parser& p, types::Ty routine_type) override;
  parser::ExprValue sizeof_value(parser::Parser& p, parser::ExprValue argument) override;
  parser::ExprValue string_type_value(parser::Parser& p) override;
  parser::ExprValue file_type_value(parser::Parser& p) override;
  // Consumes the value and returns the checked one, so the parser must go on with the result and
  // not with what it passed in.
  parser::ExprValue expr_type_checked(parser::Parser& p, parser::ExprValue value) override;
  types::Ty expr_type_or_error(parser::Parser& p, const parser::ExprValue& value) override;
  types::Ty call_result_type(const parser::ExprValue& value) override;
  types::Ty for_in_element_type(parser::Parser& p, const parser::ExprValue& collection) override;

  // --- Attributes ---
  types::Attribute make_attribute(types::Ty ty, std::vector<types::AttributeArg> args) override;
  types::AttributeArg make_attribute_arg(const parser::ExprValue& value) override;

  // Moves the analyser out and wraps its output for the parser's interface. Nothing else may be
  // called on the adapter afterwards, as `sema_` is then a moved-from object.
  std::unique_ptr<parser::SemaOutput> finish() override {
    return std::make_unique<AnalyserOutput>(std::move(sema_).finish());
  }

 private:
  // The adapter's only state, held by value, so it lives exactly as long as the adapter does.
  sema::Sema sema_;
};

}  // namespace korvex::sema
