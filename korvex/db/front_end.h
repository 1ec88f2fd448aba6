#pragma once
// The parser and the analyser as the parse queries call them, with the few
// record services a unit's creation needs (its symbol, its type, the
// built-ins of System). The database owns one FrontEnd; a parse of one part
// of one unit is a UnitParse made from it. Tests install a fake.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvex/db/kibitz.h"
#include "korvex/db/project_model.h"
#include "korvex/db/records.h"
#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "korvex/options/compiler_options.h"
#include "korvex/sema/kibitz.h"
#include "korvex/source/source_map.h"
#include "korvex/syntax/syntax_tree.h"
#include "korvex/types/ids.h"
#include "support/error/panic.h"

namespace korvex::db {

class RootDatabase;

// The thrown payload of a parse stopped at the code-insight cursor: the
// analyser's state there. Only the code-insight operations catch it.
using KibitzResult = sema::KibitzResult;

// The head's end state that the body resumes from: the parser's state and
// the analyser's declaration state and id set. Opaque to the database,
// compared so that an equal re-parse keeps its dependants valid.
class SavedParse {
 public:
  virtual ~SavedParse() = default;
  virtual bool equals(const SavedParse& other) const = 0;
  // Where the body begins (the head's last token, in the unit's position
  // space); none when unknown.
  virtual std::optional<source::SourcePos> body_start() const { return std::nullopt; }
};

// The value of parse_state: everything the body parse needs.
struct ParseOutput {
  std::shared_ptr<const SavedParse> saved;
  std::optional<source::SourceMap> source_map;
  options::CompilerOptions options;
  ProjectInfo project_info;
  ParseMode mode;
};
bool operator==(const ParseOutput& a, const ParseOutput& b);

// What ended a guarded parse early, kept as thrown.
struct ParseStop {
  // A code-insight stop (its mode), a panic, or any other unwinding (the
  // engine's cancellation value, ...).
  std::variant<KibitzMode, support::Panic, std::exception_ptr> payload;
  [[noreturn]] void rethrow() const;
};

struct ParseRequest {
  Unit unit;
  UnitInfo info;
  UnitKind kind = UnitKind::Unit;
  // 0: the whole file (for a unit, up to `implementation`); 1: the rest.
  uint8_t part = 0;
  source::SourceMap source_map;
  options::CompilerOptions options;
  ParseMode mode;
  // When set, a head reads this as its main file's text: the file's head
  // text (SourceFile_head_text), which lives as long as the parse.
  std::optional<std::string_view> main_text;
};

// One parse of one part of a unit.
class UnitParse {
 public:
  virtual ~UnitParse() = default;
  // The head under the guard: none when it completed.
  virtual std::optional<ParseStop> parse_catching_panics() = 0;
  // The whole-file entry without the guard.
  virtual void parse_source_file() = 0;
  virtual ParseOutput finish() = 0;
  // The body (a parse made by resume) under the guard: the syntax tree when
  // one was built, or the stop.
  virtual std::variant<std::optional<syntax::SyntaxTree>, ParseStop> parse_implementation_catching_panics() = 0;
  // The source map with the body's include spans added.
  virtual source::SourceMap finish_implementation() = 0;
  // "path:line:col" of the current token, and the token's kind.
  virtual std::string current_location() = 0;
  virtual std::string current_token() = 0;
  // The analyser's state at the cursor.
  virtual KibitzResult finish_kibitz(KibitzMode mode) = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A Unit symbol of that name (Public, flag bit 0, no type, no parent).
  virtual types::Sym new_unit_symbol(RootDatabase& db, SymName name) = 0;
  // The unit type of `unit`, declared by `decl`; stored into the symbol
  // when `set_on_symbol`.
  virtual types::Ty new_unit_type(RootDatabase& db, types::Sym decl, Unit unit, bool set_on_symbol) = 0;
  // The built-in types and routines into the System unit's table.
  virtual void register_builtins(RootDatabase& db, env::CompilerVersion version, env::Platform platform,
                                 Unit unit) = 0;
  // A placeholder special system type: a Type symbol of the unit, inserted
  // into its table, whose type the unit type owns. Returns the symbol.
  virtual types::Sym declare_special_type(RootDatabase& db, Unit unit, types::Sym unit_sym, types::Ty unit_ty,
                                         std::string_view name) = 0;
  // A parse of the head (part 0).
  virtual std::unique_ptr<UnitParse> new_parse(RootDatabase& db, ParseRequest request) = 0;
  // A parse of the body (part 1) resuming the head's saved state.
  virtual std::unique_ptr<UnitParse> resume_parse(RootDatabase& db, ParseRequest request,
                                                  const ParseOutput& head) = 0;
};

}  // namespace korvex::db
