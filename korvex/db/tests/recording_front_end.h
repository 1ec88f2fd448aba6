#pragma once
// The real parser behind the database's front-end interface, with the
// parser's recording stand-in as its analyser, until the analyser's
// production binding exists: files are read through the database (the
// running query records them), every diagnostic is counted. Units are
// parsed, not analysed: `uses` entries are not followed.

#include <atomic>
#include <memory>
#include <string>

#include "korvex/db/front_end.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/views.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/recording_sema.h"
#include "korvex/parser/unit_parser.h"

namespace korvex::db::testing {

// Files of the running query's database handle, as the recording analyser
// reads them.
class DbFiles final : public platform::fs::FileSystem {
 public:
  explicit DbFiles(RootDatabase& db) : db_(&db) {}
  // The handle of the query that reads next (a body resumed on another
  // snapshot). One parse at a time per head: this stand-in is not shared.
  void point_to(RootDatabase& db) const { db_ = &db; }
  support::Result<std::string> read_bytes(std::string_view path) const override {
    auto file = db_->intern_existing_file(path);
    if (!file) return std::move(file).error();
    return source_file::text(*db_, *file);
  }
  bool exists(std::string_view path) const override { return db_->file_system().exists(path); }
  bool is_file(std::string_view path) const override { return db_->file_system().is_file(path); }
  bool is_dir(std::string_view path) const override { return db_->file_system().is_dir(path); }
  support::Result<std::vector<platform::fs::DirEntry>> list_dir(std::string_view path) const override {
    return db_->file_system().list_dir(path);
  }
  std::optional<std::string> resolve(std::string_view path) const override { return db_->file_system().resolve(path); }

 private:
  mutable RootDatabase* db_;
};

// The running query's cancellation check, asked by the parser at every
// directive and along long lists.
class DbCancelCheck final : public parser::CancelCheck {
 public:
  explicit DbCancelCheck(RootDatabase& db) : db_(db) {}
  void unwind_if_cancelled() override { db_.unwind_if_cancelled(); }

 private:
  RootDatabase& db_;
};

// The head's parser state (without the analyser's output) and the analyser
// the body continues with (its files and source map). Never equal to
// another: a re-parse is always new.
struct RecordedHead final : SavedParse {
  parser::ParseOutput state;
  std::shared_ptr<DbFiles> files;
  std::unique_ptr<parser::RecordingSema> body_analyser;
  bool equals(const SavedParse&) const override { return false; }
};

class RecordingFrontEnd final : public FrontEnd {
 public:
  std::atomic<uint64_t> diagnostics{0};

  types::Sym new_unit_symbol(RootDatabase&, SymName name) override { return types::Sym(name.value); }
  types::Ty new_unit_type(RootDatabase&, types::Sym, Unit unit, bool) override { return types::Ty(unit.value); }
  void register_builtins(RootDatabase&, env::CompilerVersion, env::Platform, Unit) override {}
  types::Sym declare_special_type(RootDatabase&, Unit, types::Sym, types::Ty, std::string_view) override {
    return types::Sym();
  }
  std::unique_ptr<UnitParse> new_parse(RootDatabase& db, ParseRequest request) override;
  std::unique_ptr<UnitParse> resume_parse(RootDatabase& db, ParseRequest request, const ParseOutput& head) override;
};

class RecordingParse final : public UnitParse {
 public:
  RecordingParse(RecordingFrontEnd& fe, RootDatabase& db, ParseRequest r, const RecordedHead* head)
      : fe_(fe), db_(db), cancel_(db), r_(std::move(r)) {
    const std::string& path = source_file::path(db_, r_.source_map.main_file());
    std::unique_ptr<parser::RecordingSema> sema;
    if (head) {
      files_ = head->files;
      files_->point_to(db_);
      sema = head->body_analyser->for_body();
    } else {
      files_ = std::make_shared<DbFiles>(db_);
      sema = std::make_unique<parser::RecordingSema>(*files_, path, r_.options.clone());
    }
    sema_ = sema.get();
    if (head) {
      parser_.emplace(parser::Parser::new_for_implementation(std::move(sema), copy_state(head->state), &cancel_));
    } else {
      // Code insight needs the analyser's file ids; this stand-in parses normally.
      const auto* normal = std::get_if<NormalParse>(&r_.mode);
      parser_.emplace(std::move(sema), parser::ParseMode::normal(false, normal ? !normal->bodies : false), &cancel_);
    }
  }

  std::optional<ParseStop> parse_catching_panics() override {
    return converted(parser::parse_catching_panics(*parser_, kind()));
  }
  void parse_source_file() override { parser::parse_source_file(*parser_, kind()); }
  ParseOutput finish() override {
    auto saved = std::make_shared<RecordedHead>();
    saved->files = files_;
    saved->body_analyser = sema_->for_body();
    fe_.diagnostics += sema_->diagnostics.size();
    saved->state = std::move(*parser_).finish();
    saved->state.sema.reset();
    ParseOutput out;
    out.saved = std::move(saved);
    out.source_map = r_.source_map;
    out.options = r_.options.clone();
    return out;
  }
  std::variant<std::optional<syntax::SyntaxTree>, ParseStop> parse_implementation_catching_panics() override {
    parser::ImplResult r = parser::parse_implementation_catching_panics(*parser_, kind());
    if (auto* payload = std::get_if<parser::ParsePayload>(&r)) return *converted(*payload);
    return std::move(std::get<0>(r));
  }
  source::SourceMap finish_implementation() override {
    fe_.diagnostics += sema_->diagnostics.size();
    return r_.source_map;
  }
  std::string current_location() override { return parser_->current_location(); }
  std::string current_token() override { return std::to_string(static_cast<int>(parser_->kind())); }
  KibitzResult finish_kibitz(KibitzMode mode) override {
    KibitzResult r;
    r.mode = static_cast<sema::KibitzMode>(mode);
    r.unit = r_.unit;
    return r;
  }

 private:
  parser::SourceKind kind() const { return static_cast<parser::SourceKind>(r_.kind); }
  static std::optional<ParseStop> converted(const std::optional<parser::ParsePayload>& p) {
    if (!p) return std::nullopt;
    if (const auto* mode = std::get_if<parser::KibitzMode>(&p->value)) return ParseStop{static_cast<KibitzMode>(*mode)};
    if (const auto* panic = std::get_if<support::Panic>(&p->value)) return ParseStop{*panic};
    return ParseStop{std::get<std::exception_ptr>(p->value)};
  }
  static parser::ParseOutput copy_state(const parser::ParseOutput& s) {
    parser::ParseOutput c;
    c.cond_stack = s.cond_stack;
    c.include_stack = s.include_stack;
    c.option_stack = s.option_stack;
    c.trivia = s.trivia;
    c.defines = s.defines;
    c.mode = s.mode;
    c.resume_pos = s.resume_pos;
    c.file_base = s.file_base;
    c.file = s.file;
    c.expr_context = s.expr_context;
    return c;
  }

  RecordingFrontEnd& fe_;
  RootDatabase& db_;
  DbCancelCheck cancel_;
  std::shared_ptr<DbFiles> files_;
  ParseRequest r_;
  parser::RecordingSema* sema_ = nullptr;
  std::optional<parser::Parser> parser_;
};

inline std::unique_ptr<UnitParse> RecordingFrontEnd::new_parse(RootDatabase& db, ParseRequest request) {
  return std::make_unique<RecordingParse>(*this, db, std::move(request), nullptr);
}

inline std::unique_ptr<UnitParse> RecordingFrontEnd::resume_parse(RootDatabase& db, ParseRequest request,
                                                                  const ParseOutput& head) {
  const auto* saved = dynamic_cast<const RecordedHead*>(head.saved.get());
  if (saved == nullptr) support::panic("resume_parse: the head was not parsed by this front end");
  return std::make_unique<RecordingParse>(*this, db, std::move(request), saved);
}

}  // namespace korvex::db::testing
