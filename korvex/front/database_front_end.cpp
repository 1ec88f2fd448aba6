#include "korvex/front/database_front_end.h"

#include <utility>

#include "korvex/db/queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/lexer/token_kind.h"
#include "korvex/parser/cancel_check.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/unit_parser.h"
#include "korvex/sema/builtins.h"
#include "korvex/sema/parser_sema.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::front {

using types::Sym;
using types::Ty;

namespace {

// The running query's cancellation, asked by the parser at every directive
// and along long lists.
class DbCancelCheck final : public parser::CancelCheck {
 public:
  explicit DbCancelCheck(db::RootDatabase& db) : db_(db) {}
  void unwind_if_cancelled() override { db_.unwind_if_cancelled(); }

 private:
  db::RootDatabase& db_;
};

// The head's end state: the parser's (without its analyser) and the
// analyser's output. Each head parse creates a fresh unit and so a fresh
// key of parse_state, so two saved states are never of the same unit: equal
// only to itself.
struct SavedAnalysis final : db::SavedParse {
  SavedAnalysis(parser::ParseOutput state, sema::SemaOutput out)
      : parser_state(std::move(state)), analysis(std::move(out)) {}
  parser::ParseOutput parser_state;
  sema::SemaOutput analysis;
  bool equals(const SavedParse& other) const override { return this == &other; }
  std::optional<source::SourcePos> body_start() const override { return parser_state.resume_pos; }
};

// The same position space over a longer main text: the included texts keep
// their spans, which never depend on the main text's length.
source::SourceMap with_main_len(const source::SourceMap& map, uint64_t len) {
  auto wider = source::SourceMap::create(map.main_file(), len);
  if (!wider) support::panic(wider.error().message());
  for (const source::IncludeSpan& s : map.includes())
    if (!wider->add_include(s.file, s.text_len, s.directive_pos, s.directive_len))
      support::panic("an include span that fitted no longer fits");
  return std::move(*wider);
}

parser::ParseOutput copy_parser_state(const parser::ParseOutput& s) {
  parser::ParseOutput c;
  c.cond_stack = s.cond_stack;
  c.include_stack = s.include_stack;
  c.includes = s.includes;
  c.option_stack = s.option_stack;
  c.trivia = s.trivia;
  c.tree = s.tree;
  c.defines = s.defines;
  c.mode = s.mode;
  c.resume_pos = s.resume_pos;
  c.file_base = s.file_base;
  c.file = s.file;
  c.expr_context = s.expr_context;
  return c;
}

// The database's parse mode and the parser's have the same three flags in
// the same order: open files get a tree, bodies are skimmed, and the
// database's code-insight flag.
parser::ParseMode parser_mode(const db::ParseMode& mode) {
  if (const auto* normal = std::get_if<db::NormalParse>(&mode))
    return parser::ParseMode::normal(normal->open, normal->bodies, normal->default_parse_flag);
  const auto& k = std::get<db::KibitzParse>(mode);
  return parser::ParseMode::code_insight(
      parser::Kibitz{static_cast<parser::KibitzMode>(k.mode), k.pos.file, k.pos.offset});
}

std::optional<db::ParseStop> converted(std::optional<parser::ParsePayload> p) {
  if (!p) return std::nullopt;
  if (const auto* mode = std::get_if<parser::KibitzMode>(&p->value))
    return db::ParseStop{static_cast<db::KibitzMode>(*mode)};
  if (auto* panic = std::get_if<support::Panic>(&p->value)) return db::ParseStop{std::move(*panic)};
  return db::ParseStop{std::get<std::exception_ptr>(p->value)};
}

sema::SemaOutput take_analysis(std::unique_ptr<parser::SemaOutput> out) {
  auto* analysis = dynamic_cast<sema::AnalyserOutput*>(out.get());
  if (analysis == nullptr) support::panic("the parser's analyser output is not the database analyser's");
  return std::move(analysis->output);
}

class DbUnitParse final : public db::UnitParse {
 public:
  DbUnitParse(DatabaseFrontEnd& fe, db::RootDatabase& db, db::ParseRequest r, const SavedAnalysis* head)
      : fe_(fe), cancel_(db), r_(std::move(r)) {
    units_ = std::make_unique<DbUnits>(db, fe.namespaces(), r_.unit);
    const source::SourceFile main = r_.source_map.main_file();
    if (r_.main_text) units_->read_main_as(main, *r_.main_text);
    // A head that read only the head text mapped no more of the main file.
    if (head) {
      const uint64_t len = units_->source_text(main).size();
      if (r_.source_map.main_len() < len) r_.source_map = with_main_len(r_.source_map, len);
    }
    // The request's options are the analyser's own (nothing reads them from
    // the request again): moved, not copied, as they hold every search path.
    sema::Sema analyser(units_->types(), *units_, r_.unit, head != nullptr, r_.source_map, std::move(r_.options));
    if (head) {
      const sema::SemaOutput& a = head->analysis;
      analyser.replace_pending_bodies(a.pending_bodies);
      analyser.replace_main_units(a.required_packages, a.main_units);
      analyser.replace_kibitz_context(a.kibitz);
    }
    auto owned = std::make_unique<sema::ParserSema>(std::move(analyser));
    sema_ = owned.get();
    if (head) {
      parser::ParseOutput state = copy_parser_state(head->parser_state);
      // The body runs in the request's mode: a code-insight body may resume
      // an ordinary head, and then builds no tree.
      state.mode = parser_mode(r_.mode);
      if (!state.mode.with_tree) state.tree.reset();
      parser_.emplace(parser::Parser::new_for_implementation(std::move(owned), std::move(state), &cancel_));
    } else {
      parser_.emplace(std::move(owned), parser_mode(r_.mode), &cancel_);
    }
  }

  std::optional<db::ParseStop> parse_catching_panics() override {
    return converted(parser::parse_catching_panics(*parser_, kind()));
  }
  void parse_source_file() override { parser::parse_source_file(*parser_, kind()); }

  db::ParseOutput finish() override {
    fe_.count_diagnostics(sema_->analyser().diagnostic_count());
    parser::ParseOutput state = std::move(*parser_).finish();
    sema::SemaOutput analysis = take_analysis(std::move(state.sema));
    // A resumed body takes its options from the output, never from the saved
    // analysis: move them out instead of keeping two copies per unit.
    db::ParseOutput out;
    out.options = std::move(analysis.options);
    auto saved = std::make_shared<SavedAnalysis>(std::move(state), std::move(analysis));
    const sema::SemaOutput& a = saved->analysis;
    out.source_map = a.source_map;
    out.project_info.required = a.required_packages;
    for (const auto& entry : a.main_units) out.project_info.main_uses.try_insert(entry.key, entry.value.path);
    out.saved = std::move(saved);
    return out;
  }

  std::variant<std::optional<syntax::SyntaxTree>, db::ParseStop> parse_implementation_catching_panics() override {
    parser::ImplResult r = parser::parse_implementation_catching_panics(*parser_, kind());
    if (auto* payload = std::get_if<parser::ParsePayload>(&r)) return *converted(std::move(*payload));
    return std::move(std::get<0>(r));
  }

  source::SourceMap finish_implementation() override {
    fe_.count_diagnostics(sema_->analyser().diagnostic_count());
    return take_analysis(std::move(*parser_).finish_implementation()).source_map;
  }

  std::string current_location() override { return parser_->current_location(); }
  std::string current_token() override { return std::string(lexer::token_kind_name(parser_->kind())); }

  db::KibitzResult finish_kibitz(db::KibitzMode mode) override {
    return sema_->into_kibitz_result(static_cast<sema::KibitzMode>(mode));
  }

 private:
  parser::SourceKind kind() const { return static_cast<parser::SourceKind>(r_.kind); }

  DatabaseFrontEnd& fe_;
  DbCancelCheck cancel_;
  db::ParseRequest r_;
  // The analyser holds references into these: declared before the parser.
  std::unique_ptr<DbUnits> units_;
  sema::ParserSema* sema_ = nullptr;  // owned by the parser
  std::optional<parser::Parser> parser_;
};

}  // namespace

Sym DatabaseFrontEnd::new_unit_symbol(db::RootDatabase& db, db::SymName name) {
  db::TypesDb t(db);
  return types::sym::create(t, name, types::sym_kind::Unit{}, types::Visibility::Public, types::sym_flag::kInterface,
                            Ty(), Sym());
}

Ty DatabaseFrontEnd::new_unit_type(db::RootDatabase& db, Sym decl, db::Unit unit, bool set_on_symbol) {
  db::TypesDb t(db);
  const Ty ty = types::ty::create(t, decl, types::ty_data::Unit{unit}, Ty());
  if (set_on_symbol) types::sym::set_ty(t, decl, ty);
  return ty;
}

void DatabaseFrontEnd::register_builtins(db::RootDatabase& db, env::CompilerVersion version, env::Platform platform,
                                         db::Unit unit) {
  db::TypesDb t(db);
  const Sym unit_sym = db::unit::decl_id(db, unit);
  sema::BuiltinTypes builtins = sema::register_builtins(t, static_cast<uint8_t>(version),
                                                        static_cast<uint8_t>(platform), unit_sym,
                                                        db::unit::modify(db, unit).symtable);
  db::specify_Unit_builtin_types(db, unit, std::move(builtins));
}

Sym DatabaseFrontEnd::declare_special_type(db::RootDatabase& db, db::Unit unit, Sym unit_sym, Ty unit_ty,
                                           std::string_view name) {
  db::TypesDb t(db);
  const Sym sym = types::sym::create(t, types::sym_name::create(t, name), types::sym_kind::Type{},
                                     types::Visibility::Public,
                                     types::sym_flag::kInterface | types::sym_flag::kSpecialType |
                                         types::sym_flag::kSystemCreated,
                                     Ty(), unit_sym);
  db::unit::modify(db, unit).symtable.insert(types::NameKey{wisp::WispText(name), 0}, sym);
  // A placeholder until a System source declares the real type.
  const Ty ty = types::ty::create(t, sym, types::ty_data::Error{}, unit_ty);
  types::sym::set_ty(t, sym, ty);
  return sym;
}

std::unique_ptr<db::UnitParse> DatabaseFrontEnd::new_parse(db::RootDatabase& db, db::ParseRequest request) {
  return std::make_unique<DbUnitParse>(*this, db, std::move(request), nullptr);
}

std::unique_ptr<db::UnitParse> DatabaseFrontEnd::resume_parse(db::RootDatabase& db, db::ParseRequest request,
                                                              const db::ParseOutput& head) {
  const auto* saved = dynamic_cast<const SavedAnalysis*>(head.saved.get());
  if (saved == nullptr) support::panic("resume_parse: the head was not parsed by this front end");
  return std::make_unique<DbUnitParse>(*this, db, std::move(request), saved);
}

std::shared_ptr<DatabaseFrontEnd> install_front_end(db::RootDatabase& db) {
  auto fe = std::make_shared<DatabaseFrontEnd>();
  db.set_front_end(fe);
  return fe;
}

}  // namespace korvex::front
