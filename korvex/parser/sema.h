#pragma once
// The semantic analyser as the parser sees it. The parser owns one analyser
// per parse and calls it at fixed points of the grammar: it declares
// symbols, builds types, folds constant expressions, reports diagnostics and
// reads files through it. Operations that the grammar readers call with the
// parser in hand take it as their first argument.
//
// The analyser itself lives elsewhere; RecordingSema
// (testing/recording_sema.h) is the stand-in that tests and benchmarks parse
// with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/parser/abort_at_kibitz.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/parser/expr_value.h"
#include "korvex/options/compiler_options.h"
#include "korvex/parser/kibitz_context.h"
#include "korvex/source/qualified_ident.h"
#include "korvex/source/source_file.h"
#include "korvex/source/source_pos.h"
#include "korvex/syntax/diagnostic.h"
#include "korvex/types/attribute.h"
#include "korvex/types/decl_texts.h"
#include "korvex/types/enums.h"
#include "korvex/types/ids.h"
#include "support/error/error.h"
#include "wisp-text/wisp_text.h"

namespace korvex::parser {

using options::CompilerOptions;

class Parser;
struct Ident;
// Records of the declaration grammar, defined with it.
struct RoutineSignature;
struct TypeParamGroup;
struct NameSegment;
struct FormalParam;

// The attributes read before a declaration, with the documentation comment
// that travels with them (Attrs::take).
struct TakenAttrs {
  types::AttributeList list;
  source::SourcePos doc_start = 0;  // 0: no documentation comment
  uint32_t doc_len = 0;
  source::SourcePos start = 0;      // first "[" of the run; 0: none
};

// Declaration kind codes of declare_symbol.
enum class DeclKindCode : uint8_t {
  Var, ThreadVar, Constant, TypedConstant, ResourceString, Type, EnumMember, Field, Method,
  Property, Param, TypeParam, Label,
};

enum class ScopeKind : uint8_t { Object, Enum, TypeParams, Container, Routine, UnitBlock, With, Block };

// Main-file kinds of declare_main_unit.
enum class MainFileKind : uint8_t { Unit = 0, ProgramOrLibrary = 1, Package = 3 };

// Item kinds of add_named_loc.
namespace named_loc {
inline constexpr uint8_t kRequires = 27;
inline constexpr uint8_t kRequiredPackage = 28;
inline constexpr uint8_t kUsesKeyword = 29;
inline constexpr uint8_t kUsesEntry = 30;
inline constexpr uint8_t kInterface = 31;
inline constexpr uint8_t kImplementation = 32;
inline constexpr uint8_t kInitialization = 33;
inline constexpr uint8_t kFinalization = 34;
}  // namespace named_loc

struct NamedLocItem {
  uint8_t kind = 0;
  std::string text;  // the label the item carries, if any ("interface uses", ...)
  std::string name;  // the name it stands for (a used unit, a required package)
  friend bool operator==(const NamedLocItem&, const NamedLocItem&) = default;
};

struct LineCol {
  source::SourceFile file;
  uint32_t line = 0;    // from 0
  uint32_t column = 0;  // from 0, in bytes
};

// What an analyser hands back when a parse is finished; its content is the
// analyser's business.
class SemaOutput {
 public:
  virtual ~SemaOutput() = default;
};

class Sema {
 public:
  virtual ~Sema() = default;

  // --- Files, texts and positions ---
  virtual source::SourceFile source_file() = 0;
  // Valid while the analyser lives.
  virtual std::string_view source_text(source::SourceFile file) = 0;
  // The file a $I name stands for, relative to the directory of `base`; 0 when none exists.
  virtual source::SourceFile resolve_file(std::string_view name, source::SourceFile base) = 0;
  virtual std::string file_path(source::SourceFile file) = 0;
  // The text (valid while the analyser lives) or a read error.
  virtual support::Result<std::string_view> file_text(source::SourceFile file) = 0;
  // Registers an included text; returns the position of its first byte.
  virtual support::Result<source::SourcePos> add_include(source::SourceFile file, uint64_t text_len,
                                                         source::SourcePos directive_start,
                                                         uint32_t directive_len) = 0;
  // File and byte offset of a position of this unit.
  virtual source::FileOffset resolve_position(source::SourcePos pos) = 0;
  // A view of a range of the unit's combined text, valid while the analyser
  // lives; range_text copies it.
  virtual std::string_view range_view(source::SourcePos start, uint32_t length) = 0;
  std::string range_text(source::SourcePos start, uint32_t length);
  virtual LineCol line_col(source::SourcePos pos) = 0;
  virtual std::string describe_location(source::SourcePos pos) = 0;
  virtual void report_error(source::SourcePos start, uint32_t length, syntax::DiagnosticKind kind) = 0;

  // --- Options and code insight ---
  virtual CompilerOptions& compiler_options() = 0;
  virtual KibitzContext& kibitz_context() = 0;
  // Stores the completion kind and ends the parse with mode Completion.
  [[noreturn]] void stop_for_completion(CompletionKind kind) {
    kibitz_context().completion_kind = std::move(kind);
    raise_kibitz_stop(KibitzMode::Completion);
  }
  // Records the operand's type as the member container and stops for
  // completion; after a type's own name the place is a type's (class) one.
  [[noreturn]] void stop_at_member(Parser& p, const ExprValue& operand) {
    record_member_stop(p, operand);
    stop_for_completion(MemberContext{operand.type_name ? MemberContext::Type : MemberContext::Expr, {}});
  }
  virtual void record_member_stop(Parser& p, const ExprValue& operand) = 0;
  virtual bool expr_value_type(Parser& p, const ExprValue& value, KibitzMode mode) = 0;
  virtual bool is_kibitz_target(types::Sym sym, KibitzMode mode) = 0;
  virtual void mark_top_scope(types::Sym sym) = 0;

  // --- Units, uses and locations ---
  virtual void use_system_units() = 0;
  virtual types::Sym declare_main_unit(MainFileKind kind, const source::QualifiedIdent& name,
                                       source::SourcePos doc_start, uint32_t doc_len) = 0;
  virtual void use_unit(const source::QualifiedIdent& name) = 0;
  virtual void add_main_used_unit(const source::QualifiedIdent& name, std::optional<std::string> path) = 0;
  virtual void add_required_package(const source::QualifiedIdent& name) = 0;
  virtual void resolve_main_uses() = 0;
  virtual uint32_t add_loc(types::Sym sym, source::SourcePos start, source::SourcePos end,
                           source::SourcePos name_start, uint32_t name_len) = 0;
  virtual void add_named_loc(NamedLocItem item, source::SourcePos start, uint32_t length) = 0;

  // --- Scopes and declarations ---
  virtual void push_scope(ScopeKind kind, types::Ty ty = {}, bool finalization = false) = 0;
  virtual void end_scope() = 0;
  virtual types::Sym declare_symbol(TakenAttrs attrs, const Ident& name, DeclKindCode code, uint8_t payload) = 0;
  virtual void sym_set_flags(types::Sym sym, uint16_t flags) = 0;
  // A text of the declaration as written (korvex/types/decl_texts.h).
  virtual void set_decl_text(types::Sym sym, types::DeclTextKind kind, std::string_view text) = 0;
  // The text of a {$DESCRIPTION 'text'} directive, for the main file's own
  // symbol.
  virtual void set_main_description(std::string_view text) = 0;
  virtual types::Ty declare_type_section_sym(types::Sym sym, uint8_t forward_kind) = 0;
  virtual types::Ty resolve_type_of_sym(types::Sym sym, types::ObjectKind kind) = 0;
  virtual void begin_type_section(source::SourcePos type_keyword) = 0;
  virtual bool end_type_section() = 0;
  virtual std::optional<types::Sym> complete_forward_type(TakenAttrs& attrs, const Ident& name, uint8_t arity) = 0;
  virtual bool top_scope_has_sym(types::Sym sym) = 0;
  virtual void declare_generic_params(types::Sym sym, const std::vector<TypeParamGroup>& groups) = 0;
  virtual void declare_type_param(const std::vector<TypeParamGroup>& groups) = 0;
  virtual void declare_in_enclosing_scope(types::Sym member, source::SourceRange name_range) = 0;
  virtual types::Sym declare_invoke_method(types::Sym owner, bool is_function) = 0;
  virtual void set_sym_type(types::Sym sym, types::Ty ty) = 0;
  virtual void set_sym_value(types::Sym sym, const ExprValue& value) = 0;
  virtual void set_enum_member_value(types::Sym member, const utils::ConstValue& value) = 0;
  virtual void set_visibility(types::Visibility visibility) = 0;
  virtual void set_default_property(types::Sym property) = 0;
  virtual void set_array_property_type(types::Sym property, const std::vector<FormalParam>& index_params,
                                       types::Ty element) = 0;
  virtual void set_object_ancestor(types::Ty ancestor) = 0;
  virtual void add_object_ancestor(types::Ty extended) = 0;
  virtual void apply_implicit_ancestor() = 0;
  virtual void set_object_def_flag(uint8_t bit) = 0;
  virtual void set_object_interfaces(std::vector<types::Ty> interfaces) = 0;
  virtual void add_method_resolution(types::Ty intf, wisp::WispText intf_method, wisp::WispText impl_method) = 0;
  // An interface named in a property's `implements` clause.
  virtual void add_delegated_interface(types::Ty intf) = 0;
  virtual void mark_body_pending(types::Sym routine) = 0;
  virtual void mark_body_seen(types::Sym routine) = 0;
  virtual bool is_body_pending(types::Sym routine) = 0;
  virtual types::Ty signature_type(types::Sym routine, const RoutineSignature& sig) = 0;
  virtual types::Ty find_declared_overload(types::Sym routine, const RoutineSignature& sig) = 0;
  virtual void link_param_locations(types::Ty routine_type, const RoutineSignature& sig) = 0;
  virtual bool is_abstract_routine(types::Ty routine_type) = 0;

  // --- Lookup ---
  virtual types::Sym lookup_ident(Parser& p, const Ident& name) = 0;
  virtual types::Ty lookup_in_container(const NameSegment& segment) = 0;
  virtual types::Sym lookup_member_name(const wisp::WispText& name) = 0;
  virtual types::Sym lookup_property_name(const wisp::WispText& name) = 0;
  virtual types::Sym lookup_routine_name(types::Ty qualifier, const wisp::WispText& name, uint8_t arity) = 0;
  virtual uint8_t classify_name(const wisp::WispText& name) = 0;  // 0 type, 1 constant, 2 other
  virtual bool is_declared(Parser& p, const source::QualifiedIdent& name) = 0;
  virtual bool is_open_scope_type(types::Sym sym) = 0;
  virtual bool in_local_scope(Parser& p) = 0;
  virtual types::Ty resolve_type_name(types::Ty parent, const NameSegment& segment, bool attribute) = 0;
  virtual types::Sym resolve_type_name_quiet(const NameSegment& segment, bool attribute) = 0;
  virtual types::Ty forward_type_ref(types::Sym declaring, const NameSegment& segment) = 0;
  virtual types::Ty current_container() = 0;
  virtual types::Ty object_type_of(types::Sym sym) = 0;
  virtual types::Sym type_sym(types::Ty ty) = 0;

  // --- Types ---
  virtual types::Ty error_type(types::Sym declaring) = 0;
  virtual types::Ty array_type(types::Sym declaring, types::Ty index, types::Ty element) = 0;
  virtual types::Ty dynamic_array_type(types::Sym declaring, types::Ty element) = 0;
  virtual types::Ty open_array_type(types::Ty element) = 0;
  virtual types::Ty array_of_const_type() = 0;
  virtual types::Ty set_type(types::Sym declaring, types::Ty element) = 0;
  virtual types::Ty pointer_type(types::Sym declaring, types::Ty target) = 0;
  virtual types::Ty class_ref_type(types::Sym declaring, types::Ty target) = 0;
  virtual types::Ty file_of_type(types::Sym declaring, types::Ty element) = 0;
  virtual types::Ty distinct_type(types::Sym declaring, types::Ty of) = 0;
  virtual types::Ty enum_type(types::Sym declaring, uint8_t scoping) = 0;
  virtual types::Ty subrange_type(types::Sym declaring, const ExprValue& low, const ExprValue& high) = 0;
  virtual types::Ty short_string_type(types::Sym declaring, const ExprValue& length) = 0;
  virtual types::Ty code_page_string_type(types::Sym declaring, const ExprValue& code_page) = 0;
  virtual types::Ty string_type() = 0;
  virtual types::Ty file_type() = 0;
  virtual types::Ty untyped_type() = 0;
  virtual types::TypeArgs intern_type_args(std::vector<types::Ty> items) = 0;
  virtual std::pair<types::TypeArgs, uint32_t> type_args_of(types::Ty owner, types::TypeArgs explicit_args) = 0;
  virtual std::optional<uint64_t> type_size(types::Ty ty, std::vector<types::Ty>& in_progress) = 0;

  // --- Expressions ---
  virtual ExprValue literal_value(Parser& p, LiteralKind kind, source::SourcePos start, uint32_t length) = 0;
  virtual ExprValue boolean_constant(Parser& p, bool value) = 0;
  virtual ExprValue unary_value(Parser& p, UnaryOp op, ExprValue operand) = 0;
  virtual ExprValue binary_value(Parser& p, BinaryOp op, ExprValue left, ExprValue right) = 0;
  virtual ExprValue resolve_name(Parser& p, const ExprValue* qualifier, const Ident& name, types::TypeArgs type_args,
                                 bool in_conditional, bool inherited, bool insight) = 0;
  virtual ExprValue resolve_overload(Parser& p, ExprValue callee) = 0;
  virtual ExprValue routine_call_value(Parser& p, ExprValue callee, std::vector<ExprValue> args) = 0;
  virtual ExprValue index_value(Parser& p, ExprValue operand, std::vector<ExprValue> args) = 0;
  virtual ExprValue deref_value(Parser& p, ExprValue operand) = 0;
  virtual ExprValue inherited_value(Parser& p) = 0;
  virtual ExprValue conditional_value(Parser& p, ExprValue cond, ExprValue then_value, ExprValue else_value) = 0;
  virtual ExprValue set_value(Parser& p, std::vector<ExprValue> elements) = 0;
  virtual ExprValue anonymous_method_value(Parser& p, types::Ty routine_type) = 0;
  virtual ExprValue sizeof_value(Parser& p, ExprValue argument) = 0;
  virtual ExprValue string_type_value(Parser& p) = 0;
  virtual ExprValue file_type_value(Parser& p) = 0;
  virtual ExprValue expr_type_checked(Parser& p, ExprValue value) = 0;
  virtual types::Ty expr_type_or_error(Parser& p, const ExprValue& value) = 0;
  virtual types::Ty call_result_type(const ExprValue& value) = 0;
  virtual types::Ty for_in_element_type(Parser& p, const ExprValue& collection) = 0;

  // --- Attributes ---
  virtual types::Attribute make_attribute(types::Ty ty, std::vector<types::AttributeArg> args) = 0;
  virtual types::AttributeArg make_attribute_arg(const ExprValue& value) = 0;

  // Consumes the analyser's per-unit results at the end of a parse.
  virtual std::unique_ptr<SemaOutput> finish() = 0;
};

}  // namespace korvex::parser
