/*
 * Declares the recording analyser together with the file table, diagnostic and output records it
 * fills. The inline overrides follow a few patterns: write a line through rec, write a line and
 * hand out a number through new_ty, or give a fixed answer. A test sets declared_names, constants
 * and type_sizes before parsing and reads calls and diagnostics after it. For a second pass,
 * for_body makes an analyser that shares the file table and goes on with the same numbering.
 */
#pragma once
// A stand-in analyser for tests of the parser: it reads files through a
// platform::fs::FileSystem (backslashes and letter case as Windows treats
// them), keeps the unit's source map, folds constant expressions, records
// every call the parser makes as one line of text and keeps the diagnostics
// it is given instead of only logging them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvex/parser/sema.h"
#include "korvex/source/line_map.h"
#include "korvex/source/source_map.h"
#include "platform/fs/file_system.h"
#include "support/core/name_hash.h"

namespace korvex::parser {

// report_error builds it by listing the values in field order, so moving a field changes what ends
// up in it. start and len are positions in the source map, while file and line are already
// resolved.
struct RecordedDiagnostic {
  source::SourcePos start = 0;
  uint32_t len = 0;
  std::string message;  // the kind's display text
  source::SourceFile file;
  uint32_t line = 0;  // from 0
  friend bool operator==(const RecordedDiagnostic&, const RecordedDiagnostic&) = default;
};

// What RecordingSema::finish hands back: the calls in order.
class RecordingOutput : public SemaOutput {
 public:
  std::vector<std::string> calls;
};

// The files a recording analyser has seen, shared between the analysers of
// the two passes of one parse so that SourceFile ids stay the same.
struct FileTable {
  struct Entry {
    std::string path;  // as found on the file system
    // An empty optional means not read yet; an empty string is a loaded text, either of an empty
    // file or of one text_of couldn't read.
    std::optional<std::string> text;
    std::optional<source::LineMap> lines;  // built on first use
  };
  // Entries may only be appended: ids are positions here, so removing or sorting entries would
  // make ids already handed out point at other files.
  std::vector<Entry> files;  // SourceFile value - 1

  source::SourceFile intern(const std::string& path);
};

// The inline answers know nothing of what was declared: lookups find nothing and yes-or-no
// questions get false. A test that needs real answers overrides them in a subclass and calls the
// base method when the line should still be recorded, as AnsweringSema does.
class RecordingSema : public Sema {
 public:
  // `main_path` names the file to parse; it must exist on `fs`.
  RecordingSema(const platform::fs::FileSystem& fs, std::string main_path, CompilerOptions options = {},
                std::shared_ptr<FileTable> files = nullptr);
  // The analyser of the body pass that resumes this one's head: the same
  // files, this one's source map and options, nothing recorded yet.
  std::unique_ptr<RecordingSema> for_body() const;

  // Recorded calls (also those of an analyser this one was made from) and diagnostics.
  std::vector<std::string> calls;
  // Filled by report_error in the order reported, and not mirrored in calls.
  std::vector<RecordedDiagnostic> diagnostics;
  // Names the analyser treats as declared (Declared(), type names).
  std::vector<std::string> declared_names;
  // Constants resolve_name answers with (CompilerVersion, RTLVersion, ...).
  std::map<std::string, utils::ConstValue, std::less<>> constants;
  // Sizes sizeof_value answers with for type names.
  std::map<std::string, int32_t, std::less<>> type_sizes;

  std::vector<std::string> diagnostic_messages() const;
  // Passing this table to another analyser's constructor gives the same paths the same ids there.
  const std::shared_ptr<FileTable>& file_table() const { return files_; }
  const source::SourceMap& source_map() const { return map_; }

  // --- Sema ---
  source::SourceFile source_file() override { return main_; }
  // For a known file this gives text in any case, empty if it can't be read; file_text is the one
  // that can report a read error.
  std::string_view source_text(source::SourceFile file) override;
  source::SourceFile resolve_file(std::string_view name, source::SourceFile base) override;
  std::string file_path(source::SourceFile file) override;
  support::Result<std::string_view> file_text(source::SourceFile file) override;
  support::Result<source::SourcePos> add_include(source::SourceFile file, uint64_t text_len,
                                                 source::SourcePos directive_start, uint32_t directive_len) override;
  source::FileOffset resolve_position(source::SourcePos pos) override { return map_.resolve(pos); }
  std::string_view range_view(source::SourcePos start, uint32_t length) override;
  LineCol line_col(source::SourcePos pos) override;
  std::string describe_location(source::SourcePos pos) override;
  void report_error(source::SourcePos start, uint32_t length, syntax::DiagnosticKind kind) override;

  // Handed out by reference, so changes made during the head take effect here and go along when
  // for_body copies the options.
  CompilerOptions& compiler_options() override { return options_; }
  KibitzContext& kibitz_context() override { return kibitz_; }
  void record_member_stop(Parser&, const ExprValue&) override { rec("record_member_stop"); }
  // The comma operator drops the empty result of rec and yields false; end_type_section and
  // complete_forward_type are written the same way.
  bool expr_value_type(Parser&, const ExprValue&, KibitzMode) override { return rec("expr_value_type"), false; }
  // Questions like this one leave no line, so calls doesn't show when or how often they are asked.
  bool is_kibitz_target(types::Sym, KibitzMode) override { return false; }
  void mark_top_scope(types::Sym) override { rec("mark_top_scope"); }

  void use_system_units() override { rec("use_system_units"); }
  types::Sym declare_main_unit(MainFileKind kind, const source::QualifiedIdent& name, source::SourcePos doc_start,
                               uint32_t doc_len) override;
  void use_unit(const source::QualifiedIdent& name) override;
  void add_main_used_unit(const source::QualifiedIdent& name, std::optional<std::string> path) override;
  void add_required_package(const source::QualifiedIdent& name) override;
  void resolve_main_uses() override { rec("resolve_main_uses"); }
  uint32_t add_loc(types::Sym sym, source::SourcePos start, source::SourcePos end, source::SourcePos name_start,
                   uint32_t name_len) override;
  void add_named_loc(NamedLocItem item, source::SourcePos start, uint32_t length) override;

  void push_scope(ScopeKind kind, types::Ty ty, bool finalization) override;
  void end_scope() override { rec("end_scope"); }
  // The line holds the number of attributes, not the attributes themselves, and not the symbol's
  // number, which a test has to work out from the symbols made before.
  types::Sym declare_symbol(TakenAttrs attrs, const Ident& name, DeclKindCode code, uint8_t payload) override;
  void sym_set_flags(types::Sym sym, uint16_t flags) override;
  void set_decl_text(types::Sym sym, types::DeclTextKind kind, std::string_view text) override;
  void set_main_description(std::string_view text) override;
  // The name passed to new_ty is the recorded line, so changing the string changes what tests see.
  types::Ty declare_type_section_sym(types::Sym, uint8_t) override { return new_ty("declare_type_section_sym"); }
  types::Ty resolve_type_of_sym(types::Sym, types::ObjectKind) override { return new_ty("resolve_type_of_sym"); }
  void begin_type_section(source::SourcePos) override { rec("begin_type_section"); }
  bool end_type_section() override { return rec("end_type_section"), false; }
  std::optional<types::Sym> complete_forward_type(TakenAttrs&, const Ident&, uint8_t) override {
    return rec("complete_forward_type"), std::nullopt;
  }
  bool top_scope_has_sym(types::Sym) override { return false; }
  void declare_generic_params(types::Sym, const std::vector<TypeParamGroup>&) override { rec("declare_generic_params"); }
  void declare_type_param(const std::vector<TypeParamGroup>&) override { rec("declare_type_param"); }
  void declare_in_enclosing_scope(types::Sym, source::SourceRange) override { rec("declare_in_enclosing_scope"); }
  types::Sym declare_invoke_method(types::Sym, bool) override { return new_sym("declare_invoke_method"); }
  void set_sym_type(types::Sym, types::Ty) override { rec("set_sym_type"); }
  void set_sym_value(types::Sym, const ExprValue&) override { rec("set_sym_value"); }
  void set_enum_member_value(types::Sym, const utils::ConstValue&) override { rec("set_enum_member_value"); }
  void set_visibility(types::Visibility) override { rec("set_visibility"); }
  void set_default_property(types::Sym) override { rec("set_default_property"); }
  void set_array_property_type(types::Sym, const std::vector<FormalParam>&, types::Ty) override {
    rec("set_array_property_type");
  }
  void set_object_ancestor(types::Ty) override { rec("set_object_ancestor"); }
  void add_object_ancestor(types::Ty) override { rec("add_object_ancestor"); }
  void apply_implicit_ancestor() override { rec("apply_implicit_ancestor"); }
  void set_object_def_flag(uint8_t) override { rec("set_object_def_flag"); }
  void set_object_interfaces(std::vector<types::Ty>) override { rec("set_object_interfaces"); }
  void add_method_resolution(types::Ty, wisp::WispText, wisp::WispText) override { rec("add_method_resolution"); }
  void add_delegated_interface(types::Ty) override { rec("add_delegated_interface"); }
  void mark_body_pending(types::Sym) override { rec("mark_body_pending"); }
  void mark_body_seen(types::Sym) override { rec("mark_body_seen"); }
  // Doesn't follow mark_body_pending: that call is only recorded and changes no state.
  bool is_body_pending(types::Sym) override { return false; }
  types::Ty signature_type(types::Sym, const RoutineSignature&) override { return new_ty("signature_type"); }
  types::Ty find_declared_overload(types::Sym, const RoutineSignature&) override { return {}; }
  void link_param_locations(types::Ty, const RoutineSignature&) override { rec("link_param_locations"); }
  bool is_abstract_routine(types::Ty) override { return false; }

  // The lookups return empty ids and record nothing, whatever has been declared; declare_symbol
  // keeps no table of names in this class.
  types::Sym lookup_ident(Parser&, const Ident&) override { return {}; }
  types::Ty lookup_in_container(const NameSegment&) override { return {}; }
  types::Sym lookup_member_name(const wisp::WispText&) override { return {}; }
  types::Sym lookup_property_name(const wisp::WispText&) override { return {}; }
  types::Sym lookup_routine_name(types::Ty, const wisp::WispText&, uint8_t) override { return {}; }
  uint8_t classify_name(const wisp::WispText&) override { return 2; }
  bool is_declared(Parser& p, const source::QualifiedIdent& name) override;
  bool is_open_scope_type(types::Sym) override { return false; }
  bool in_local_scope(Parser&) override { return false; }
  types::Ty resolve_type_name(types::Ty parent, const NameSegment& segment, bool attribute) override;
  types::Sym resolve_type_name_quiet(const NameSegment&, bool) override { return {}; }
  types::Ty forward_type_ref(types::Sym, const NameSegment&) override { return new_ty("forward_type_ref"); }
  types::Ty current_container() override { return {}; }
  types::Ty object_type_of(types::Sym) override { return {}; }
  types::Sym type_sym(types::Ty) override { return {}; }

  // The type factories don't share results: two calls of string_type give two ids, say 5 and 6, so
  // different ids here don't mean different types.
  types::Ty error_type(types::Sym) override { return new_ty("error_type"); }
  types::Ty array_type(types::Sym, types::Ty, types::Ty) override { return new_ty("array_type"); }
  types::Ty dynamic_array_type(types::Sym, types::Ty) override { return new_ty("dynamic_array_type"); }
  types::Ty open_array_type(types::Ty) override { return new_ty("open_array_type"); }
  types::Ty array_of_const_type() override { return new_ty("array_of_const_type"); }
  types::Ty set_type(types::Sym, types::Ty) override { return new_ty("set_type"); }
  types::Ty pointer_type(types::Sym, types::Ty) override { return new_ty("pointer_type"); }
  types::Ty class_ref_type(types::Sym, types::Ty) override { return new_ty("class_ref_type"); }
  types::Ty file_of_type(types::Sym, types::Ty) override { return new_ty("file_of_type"); }
  types::Ty distinct_type(types::Sym, types::Ty) override { return new_ty("distinct_type"); }
  types::Ty enum_type(types::Sym, uint8_t) override { return new_ty("enum_type"); }
  types::Ty subrange_type(types::Sym, const ExprValue&, const ExprValue&) override { return new_ty("subrange_type"); }
  types::Ty short_string_type(types::Sym, const ExprValue&) override { return new_ty("short_string_type"); }
  types::Ty code_page_string_type(types::Sym, const ExprValue&) override { return new_ty("code_page_string_type"); }
  types::Ty string_type() override { return new_ty("string_type"); }
  types::Ty file_type() override { return new_ty("file_type"); }
  types::Ty untyped_type() override { return new_ty("untyped_type"); }
  types::TypeArgs intern_type_args(std::vector<types::Ty>) override { return {}; }
  std::pair<types::TypeArgs, uint32_t> type_args_of(types::Ty, types::TypeArgs explicit_args) override {
    return {explicit_args, 0};
  }
  // No size is known for a type here; sizes set in type_sizes are reached only through
  // resolve_name and sizeof_value.
  std::optional<uint64_t> type_size(types::Ty, std::vector<types::Ty>&) override { return std::nullopt; }

  ExprValue literal_value(Parser& p, LiteralKind kind, source::SourcePos start, uint32_t length) override;
  ExprValue boolean_constant(Parser&, bool value) override {
    return ExprValue::constant(utils::ConstValue::boolean(value));
  }
  ExprValue unary_value(Parser& p, UnaryOp op, ExprValue operand) override;
  // Both operands need a constant, otherwise the result is empty. In (1 + 2) * X the sum folds to
  // 3, and the product stays empty when X is unknown.
  ExprValue binary_value(Parser& p, BinaryOp op, ExprValue left, ExprValue right) override;
  ExprValue resolve_name(Parser& p, const ExprValue* qualifier, const Ident& name, types::TypeArgs type_args,
                         bool in_conditional, bool inherited, bool insight) override;
  ExprValue resolve_overload(Parser&, ExprValue callee) override { return callee; }
  // Calls, indexing and dereferencing aren't folded. Their empty ExprValue makes unary_value and
  // binary_value return an empty one too, so a single call among the operands leaves the
  // surrounding arithmetic without a constant.
  ExprValue routine_call_value(Parser&, ExprValue, std::vector<ExprValue>) override { return {}; }
  ExprValue index_value(Parser&, ExprValue, std::vector<ExprValue>) override { return {}; }
  ExprValue deref_value(Parser&, ExprValue) override { return {}; }
  ExprValue inherited_value(Parser&) override { return {}; }
  ExprValue conditional_value(Parser&, ExprValue, ExprValue, ExprValue) override { return {}; }
  ExprValue set_value(Parser&, std::vector<ExprValue>) override { return {}; }
  // Keeps the type but sets no constant, so expr_type_or_error can answer for it while folding
  // stops.
  ExprValue anonymous_method_value(Parser&, types::Ty ty) override {
    ExprValue v;
    v.ty = ty;
    return v;
  }
  ExprValue sizeof_value(Parser& p, ExprValue argument) override;
  ExprValue string_type_value(Parser&) override { return {}; }
  ExprValue file_type_value(Parser&) override { return {}; }
  ExprValue expr_type_checked(Parser&, ExprValue value) override { return value; }
  types::Ty expr_type_or_error(Parser&, const ExprValue& value) override { return value.ty; }
  types::Ty call_result_type(const ExprValue& value) override { return value.ty; }
  types::Ty for_in_element_type(Parser&, const ExprValue&) override { return {}; }

  types::Attribute make_attribute(types::Ty ty, std::vector<types::AttributeArg> args) override;
  types::AttributeArg make_attribute_arg(const ExprValue& value) override;

  std::unique_ptr<SemaOutput> finish() override;

 protected:
  void rec(std::string line) { calls.push_back(std::move(line)); }
  types::Ty new_ty(std::string_view what);
  types::Sym new_sym(std::string_view what);

 private:
  // Takes all state ready-made and reads no file. for_body uses it to take over the head's map,
  // while the public constructor delegates to it and fills in main_ and map_ afterwards.
  RecordingSema(const platform::fs::FileSystem& fs, std::shared_ptr<FileTable> files, source::SourceFile main,
                source::SourceMap map, CompilerOptions options);
  const std::string& text_of(source::SourceFile file);

  // Not owned: the file system passed in has to outlive this analyser and those made by for_body,
  // since text is read on demand.
  const platform::fs::FileSystem* fs_;
  // Shared, not copied: a file one pass has interned or loaded is there for the other one too.
  std::shared_ptr<FileTable> files_;
  source::SourceFile main_;
  source::SourceMap map_;
  CompilerOptions options_;
  KibitzContext kibitz_;
  // Counts separately from next_ty_, so symbol 3 and type 3 are unrelated.
  uint32_t next_sym_ = 1;
  // Starts at 1 because 0 means no type, as the parent check in resolve_type_name shows. Numbers
  // from 1000 up are read as sizes by sizeof_value, so one parse should stay below 1000 types.
  uint32_t next_ty_ = 1;
};

}  // namespace korvex::parser
