/*
 * Serves file text and source positions to the parser, folds constant expressions and writes
 * parser calls down as lines of text. A position goes through the source map, which names a file
 * and an offset, and then through the FileTable, where text and line maps are filled in on first
 * use. Calls that declare something append a line and take the next number from a counter, so the
 * ids a test sees follow from the order of the calls.
 */
#include "korvex/parser/testing/recording_sema.h"

#include <fmt/format.h>

#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/source/line_map.h"
#include "korvex/utils/literal_text.h"
#include "support/error/panic.h"
#include "support/winpath/winpath.h"

namespace korvex::parser {

using utils::ConstKind;
using utils::ConstValue;

// Ids are the index plus one, which leaves 0 for no file: the first path gets 1, the second 2, the
// first one again 1. Paths are compared exactly, so two spellings of one file get two ids unless
// the caller resolves them first.
source::SourceFile FileTable::intern(const std::string& path) {
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].path == path) return source::SourceFile{static_cast<uint32_t>(i + 1)};
  files.push_back({path, std::nullopt});
  return source::SourceFile{static_cast<uint32_t>(files.size())};
}

namespace {

// The id must come from intern, as it is used directly as an index. Text already loaded through a
// shared table is reused. An unreadable main file panics, whereas text_of takes such a file as
// empty.
source::SourceMap main_map(const platform::fs::FileSystem& fs, FileTable& files, source::SourceFile main) {
  auto& entry = files.files[main.value - 1];
  if (!entry.text) {
    auto text = fs.read_bytes(entry.path);
    if (!text) support::panic("RecordingSema: cannot read the main file: " + text.error().message());
    entry.text = std::move(*text);
  }
  auto map = source::SourceMap::create(main, entry.text->size());
  if (!map) support::panic(map.error().message());
  return std::move(*map);
}

source::SourceFile intern_main(const platform::fs::FileSystem& fs, FileTable& files, const std::string& path) {
  return files.intern(fs.resolve(path).value_or(path));
}

}  // namespace

// The empty id and the map of size 0 only satisfy the private constructor; the body replaces both.
// main_ has to be set first because main_map looks up its entry.
RecordingSema::RecordingSema(const platform::fs::FileSystem& fs, std::string main_path, CompilerOptions options,
                             std::shared_ptr<FileTable> files)
    : RecordingSema(fs, files ? files : std::make_shared<FileTable>(), {}, source::SourceMap::create({}, 0).value(),
                    std::move(options)) {
  main_ = intern_main(fs, *files_, main_path);
  map_ = main_map(fs, *files_, main_);
}

RecordingSema::RecordingSema(const platform::fs::FileSystem& fs, std::shared_ptr<FileTable> files,
                             source::SourceFile main, source::SourceMap map, CompilerOptions options)
    : fs_(&fs), files_(std::move(files)), main_(main), map_(std::move(map)), options_(std::move(options)) {}

std::unique_ptr<RecordingSema> RecordingSema::for_body() const {
  auto s = std::unique_ptr<RecordingSema>(new RecordingSema(*fs_, files_, main_, map_, options_));
  s->declared_names = declared_names;
  s->constants = constants;
  s->type_sizes = type_sizes;
  s->kibitz_ = kibitz_;
  // Numbering goes on where the head stopped, so ids of the two passes can't clash: if the head's
  // last symbol was 7, the body's first is 8. That holds only if the head is finished when
  // for_body is called.
  s->next_sym_ = next_sym_;
  s->next_ty_ = next_ty_;
  return s;
}

std::vector<std::string> RecordingSema::diagnostic_messages() const {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(d.message);
  return out;
}

// A file that can't be read is cached as an empty string, so it isn't tried again; only an id
// outside the table panics. file_text shares this cache, so whichever fills it first decides the
// text for both.
const std::string& RecordingSema::text_of(source::SourceFile file) {
  if (file.value == 0 || file.value > files_->files.size()) support::panic("RecordingSema: unknown file");
  auto& entry = files_->files[file.value - 1];
  if (!entry.text) {
    auto text = fs_->read_bytes(entry.path);
    entry.text = text ? std::move(*text) : std::string();
  }
  return *entry.text;
}

std::string_view RecordingSema::source_text(source::SourceFile file) { return text_of(file); }

// A relative name is joined to the directory of base, or used as it stands if base has no parent.
// An absolute name leaves base unread, so base must be a known id only for relative names. When no
// file is found the result is a default SourceFile and the table gains no entry.
source::SourceFile RecordingSema::resolve_file(std::string_view name, source::SourceFile base) {
  std::string joined;
  if (support::winpath::is_absolute(name)) {
    joined = std::string(name);
  } else {
    const std::string& base_path = files_->files.at(base.value - 1).path;
    const auto dir = support::winpath::parent(base_path);
    joined = dir ? support::winpath::join(*dir, name) : std::string(name);
  }
  // The file system finds names written with backslashes or in another case.
  const std::optional<std::string> found = fs_->resolve(joined);
  if (!found || !fs_->is_file(*found)) return {};
  return files_->intern(*found);
}

std::string RecordingSema::file_path(source::SourceFile file) { return files_->files.at(file.value - 1).path; }

// Unlike in text_of, a failed read goes back to the caller and isn't cached, so the next call
// reads again.
support::Result<std::string_view> RecordingSema::file_text(source::SourceFile file) {
  auto& entry = files_->files.at(file.value - 1);
  if (!entry.text) {
    auto text = fs_->read_utf8(entry.path);
    if (!text) return std::move(text).error();
    entry.text = std::move(*text);
  }
  return std::string_view(*entry.text);
}

// Only the file name is written, which keeps the line independent of the directory. It is recorded
// before the map is asked, so a refused include shows up too.
support::Result<source::SourcePos> RecordingSema::add_include(source::SourceFile file, uint64_t text_len,
                                                              source::SourcePos directive_start,
                                                              uint32_t directive_len) {
  rec(fmt::format("add_include {}", support::winpath::file_name(file_path(file))));
  return map_.add_include(file, text_len, directive_start, directive_len);
}

// A range may end exactly at the end of the text. One that goes past it panics, because substr
// would quietly shorten it.
std::string_view RecordingSema::range_view(source::SourcePos start, uint32_t length) {
  const source::ResolvedRange r = map_.resolve_range(start, length);
  const std::string& text = text_of(r.file);
  // Adding in 64 bits keeps the sum from wrapping: 4294967290 + 10 stays 4294967300 instead of
  // becoming 4.
  if (uint64_t{r.offset} + r.length > text.size()) support::panic("range_text: range past the end of the text");
  return std::string_view(text).substr(r.offset, r.length);
}

// The line map is kept in the shared table, so it is built once per file for all analysers using
// that table; if the build fails, a default LineMap is kept in its place.
LineCol RecordingSema::line_col(source::SourcePos pos) {
  const source::FileOffset at = map_.resolve(pos);
  auto& entry = files_->files.at(at.file.value - 1);
  if (!entry.lines) {
    auto lines = source::LineMap::build(text_of(at.file));
    entry.lines = lines ? std::move(*lines) : source::LineMap();
  }
  const source::LineCol lc = entry.lines->line_col(at.offset);
  return {at.file, lc.line, lc.col};
}

std::string RecordingSema::describe_location(source::SourcePos pos) {
  const LineCol lc = line_col(pos);
  return fmt::format("{}:{}:{}", file_path(lc.file), lc.line + 1, lc.column + 1);
}

void RecordingSema::report_error(source::SourcePos start, uint32_t length, syntax::DiagnosticKind kind) {
  const LineCol lc = line_col(start);
  diagnostics.push_back({start, length, syntax::diagnostic_message(kind), lc.file, lc.line});
}

types::Sym RecordingSema::declare_main_unit(MainFileKind kind, const source::QualifiedIdent& name,
                                            source::SourcePos doc_start, uint32_t doc_len) {
  rec(fmt::format("declare_main_unit {} {} doc={}+{}", static_cast<int>(kind), name.value_text.view(), doc_start,
                  doc_len));
  return new_sym("unit");
}

void RecordingSema::use_unit(const source::QualifiedIdent& name) { rec(fmt::format("use_unit {}", name.value_text.view())); }

void RecordingSema::add_main_used_unit(const source::QualifiedIdent& name, std::optional<std::string> path) {
  rec(fmt::format("add_main_used_unit {}{}", name.value_text.view(), path ? " in " + *path : std::string()));
}

void RecordingSema::add_required_package(const source::QualifiedIdent& name) {
  rec(fmt::format("add_required_package {}", name.value_text.view()));
}

uint32_t RecordingSema::add_loc(types::Sym sym, source::SourcePos start, source::SourcePos end,
                                source::SourcePos name_start, uint32_t name_len) {
  rec(fmt::format("add_loc {} {}..{} name {}+{}", sym.value, start, end, name_start, name_len));
  return sym.value;
}

void RecordingSema::add_named_loc(NamedLocItem item, source::SourcePos start, uint32_t length) {
  std::string line = fmt::format("add_named_loc {}", item.kind);
  if (!item.text.empty()) line += " '" + item.text + "'";
  if (!item.name.empty()) line += " " + item.name;
  rec(fmt::format("{} at {}+{}", line, start, length));
}

void RecordingSema::push_scope(ScopeKind kind, types::Ty, bool finalization) {
  rec(fmt::format("push_scope {}{}", static_cast<int>(kind), finalization ? " finalization" : ""));
}

types::Sym RecordingSema::declare_symbol(TakenAttrs attrs, const Ident& name, DeclKindCode code, uint8_t payload) {
  rec(fmt::format("declare_symbol {} code={} payload={} attrs={} doc={}", name.text.view(), static_cast<int>(code),
                  payload, attrs.list.size(), attrs.doc_start));
  return new_sym("symbol");
}

void RecordingSema::sym_set_flags(types::Sym sym, uint16_t flags) {
  rec(fmt::format("sym_set_flags {} {:#x}", sym.value, flags));
}

void RecordingSema::set_decl_text(types::Sym sym, types::DeclTextKind kind, std::string_view text) {
  // Indexed by the enum value, so the names must stay in the order of types::DeclTextKind and grow
  // with it.
  static constexpr const char* kKinds[] = {"default", "deprecation", "read", "write", "description"};
  rec(fmt::format("set_decl_text {} {} {}", sym.value, kKinds[static_cast<size_t>(kind)], text));
}

void RecordingSema::set_main_description(std::string_view text) { rec(fmt::format("set_main_description {}", text)); }

bool RecordingSema::is_declared(Parser&, const source::QualifiedIdent& name) {
  for (const auto& n : declared_names)
    if (support::names_equal(n, name.value_text.view())) return true;
  return false;
}

// Each call takes a new type number, even for a name seen before. Foo under type 3 is recorded as
// resolve_type_name 3.Foo, and as resolve_type_name Foo without a parent.
types::Ty RecordingSema::resolve_type_name(types::Ty parent, const NameSegment& segment, bool attribute) {
  rec(fmt::format("resolve_type_name {}{}{}", parent.value ? std::to_string(parent.value) + "." : std::string(),
                  segment.ident.text.view(), attribute ? " attribute" : ""));
  return types::Ty{next_ty_++};
}

// A spelling the helpers reject becomes an error constant. That still counts as a value, so the
// folding methods go on with it, unlike with an ExprValue that has no value.
ExprValue RecordingSema::literal_value(Parser&, LiteralKind kind, source::SourcePos start, uint32_t length) {
  const std::string text = range_text(start, length);
  switch (kind) {
    case LiteralKind::Integer: {
      const auto v = utils::parse_int_literal_text(text);
      if (!v) return ExprValue::constant(ConstValue::error());
      // 2147483647 is the largest value kept as a 32-bit integer; 2147483648 becomes an int64.
      if (*v <= 2147483647u) return ExprValue::constant(ConstValue::integer(static_cast<int32_t>(*v)));
      return ExprValue::constant(ConstValue::int64(static_cast<int64_t>(*v)));
    }
    case LiteralKind::Real: {
      const auto v = utils::parse_float_literal_text(text);
      return ExprValue::constant(v ? ConstValue::extended(*v) : ConstValue::error());
    }
    case LiteralKind::String: {
      auto v = utils::decode_string_literal(text);
      return ExprValue::constant(v ? ConstValue::string(std::move(*v)) : ConstValue::error());
    }
    case LiteralKind::Nil:
      return ExprValue::constant(ConstValue::int64(0));
  }
  return {};
}

ExprValue RecordingSema::unary_value(Parser&, UnaryOp op, ExprValue operand) {
  if (!operand.value) return {};
  switch (op) {
    case UnaryOp::Plus: return operand;
    case UnaryOp::Minus:
      // Real values are negated directly because subtracting from zero loses the sign of a zero: 0
      // - 0.0 is 0.0, while negation gives -0.0. Other kinds go through sub, so 5 becomes 0 - 5.
      if (operand.value->kind() == ConstKind::Extended)
        return ExprValue::constant(ConstValue::extended(-operand.value->as_extended()));
      return ExprValue::constant(ConstValue::sub(ConstValue::integer(0), *operand.value));
    case UnaryOp::Not: return ExprValue::constant(ConstValue::not_(*operand.value));
    default: return {};
  }
}

ExprValue RecordingSema::binary_value(Parser&, BinaryOp op, ExprValue left, ExprValue right) {
  if (!left.value || !right.value) return {};
  const ConstValue& a = *left.value;
  const ConstValue& b = *right.value;
  auto boolean = [](bool v) { return ExprValue::constant(ConstValue::boolean(v)); };
  // Computed once for the four relational operators. Each names the outcomes it accepts, so if
  // compare gives none of less, equivalent or greater, all four answer False.
  const auto order = ConstValue::compare(a, b);
  switch (op) {
    case BinaryOp::Plus: return ExprValue::constant(ConstValue::add(a, b));
    case BinaryOp::Minus: return ExprValue::constant(ConstValue::sub(a, b));
    case BinaryOp::Multiply: return ExprValue::constant(ConstValue::mul(a, b));
    case BinaryOp::Divide: return ExprValue::constant(ConstValue::divide(a, b));
    case BinaryOp::Div: return ExprValue::constant(ConstValue::int_divide(a, b).value_or(ConstValue::error()));
    case BinaryOp::Mod: return ExprValue::constant(ConstValue::modulo(a, b).value_or(ConstValue::error()));
    case BinaryOp::Equal:
      return a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean ? boolean(a.as_boolean() == b.as_boolean())
                                                                              : boolean(a == b);
    case BinaryOp::NotEqual: return boolean(!(a == b));
    case BinaryOp::LessThan: return boolean(order == std::partial_ordering::less);
    case BinaryOp::LessThanOrEqual: return boolean(order == std::partial_ordering::less || order == std::partial_ordering::equivalent);
    case BinaryOp::GreaterThan: return boolean(order == std::partial_ordering::greater);
    case BinaryOp::GreaterThanOrEqual:
      return boolean(order == std::partial_ordering::greater || order == std::partial_ordering::equivalent);
    case BinaryOp::And:
      // Two booleans give a Boolean, other operands are combined bit by bit, and Or and Xor below
      // do the same: True and False is False, while 6 and 3 is 2.
      if (a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean) return boolean(a.as_boolean() && b.as_boolean());
      return ExprValue::constant(ConstValue::bit_and(a, b));
    case BinaryOp::Or:
      if (a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean) return boolean(a.as_boolean() || b.as_boolean());
      return ExprValue::constant(ConstValue::bit_or(a, b));
    case BinaryOp::Xor:
      if (a.kind() == ConstKind::Boolean && b.kind() == ConstKind::Boolean) return boolean(a.as_boolean() != b.as_boolean());
      return ExprValue::constant(ConstValue::bit_xor(a, b));
    case BinaryOp::Shl: return ExprValue::constant(ConstValue::shl(a, b));
    case BinaryOp::Shr: return ExprValue::constant(ConstValue::shr(a, b));
    default: return {};
  }
}

// Tries its sources in a fixed order: intrinsics, True and False, constants, then type_sizes. So a
// test can't redefine True, and a constant hides a type of the same name. After the intrinsics the
// qualifier plays no part. An unknown name gives an empty ExprValue, not an error constant.
ExprValue RecordingSema::resolve_name(Parser&, const ExprValue* qualifier, const Ident& name, types::TypeArgs,
                                      bool in_conditional, bool, bool) {
  const std::string_view text = name.text.view();
  ExprValue v;
  if (in_conditional && !qualifier) {
    if (support::names_equal(text, "Defined")) v.intrinsic = IntrinsicKind::Defined;
    if (support::names_equal(text, "Declared")) v.intrinsic = IntrinsicKind::Declared;
    if (support::names_equal(text, "SizeOf")) v.intrinsic = IntrinsicKind::SizeOf;
    if (v.intrinsic != IntrinsicKind::None) return v;
  }
  if (support::names_equal(text, "True")) return ExprValue::constant(ConstValue::boolean(true));
  if (support::names_equal(text, "False")) return ExprValue::constant(ConstValue::boolean(false));
  for (const auto& [k, c] : constants)
    if (support::names_equal(k, text)) return ExprValue::constant(c);
  for (const auto& [k, size] : type_sizes)
    if (support::names_equal(k, text)) {
      // The size travels inside the type number: size 4 becomes type 1004, which sizeof_value
      // turns back into 4. Changing the offset here means changing it there as well.
      v.ty = types::Ty{static_cast<uint32_t>(1000 + size)};
      return v;
    }
  return v;
}

ExprValue RecordingSema::sizeof_value(Parser&, ExprValue argument) {
  if (argument.ty.value >= 1000) return ExprValue::constant(ConstValue::integer(static_cast<int32_t>(argument.ty.value - 1000)));
  return ExprValue::constant(ConstValue::error());
}

types::Attribute RecordingSema::make_attribute(types::Ty ty, std::vector<types::AttributeArg> args) {
  rec(fmt::format("make_attribute {} args={}", ty.value, args.size()));
  args.shrink_to_fit();
  return types::Attribute{std::move(args), ty};
}

// A value without a constant is stored as an error constant. One without a type gets a new type
// number, and only then does the line "arg type" appear in the calls.
types::AttributeArg RecordingSema::make_attribute_arg(const ExprValue& value) {
  return types::AttributeArg{value.value.value_or(ConstValue::error()), value.ty ? value.ty : new_ty("arg type")};
}

// Copies the calls, so they can still be read from the analyser afterwards. Diagnostics aren't
// part of the output.
std::unique_ptr<SemaOutput> RecordingSema::finish() {
  auto out = std::make_unique<RecordingOutput>();
  out->calls = calls;
  return out;
}

types::Ty RecordingSema::new_ty(std::string_view what) {
  rec(std::string(what));
  return types::Ty{next_ty_++};
}

// The text is not recorded, unlike in new_ty; declare_main_unit and declare_symbol write their own
// line first.
types::Sym RecordingSema::new_sym(std::string_view) { return types::Sym{next_sym_++}; }

}  // namespace korvex::parser
