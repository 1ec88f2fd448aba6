#pragma once
// What a head parse leaves for the body parse that resumes it, and what a
// guarded run returns when a parse ends early.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "korvex/parser/completion_kind.h"
#include "korvex/parser/conditional_stack.h"
#include "korvex/parser/parse_mode.h"
#include "korvex/parser/sema.h"
#include "korvex/parser/switch_snapshot.h"
#include "korvex/parser/token.h"
#include "korvex/source/source_file.h"
#include "korvex/syntax/syntax_tree.h"
#include "support/error/panic.h"
#include "wisp-text/name_set.h"

namespace korvex::parser {

// One include file being read: where the including file goes on.
struct IncludeFrame {
  std::vector<TriviaEntry> trivia;  // the including file's pending trivia
  uint32_t resume_start = 0;        // its lexer window: right after the $I directive
  uint32_t resume_end = 0;
  uint64_t trivia_mark = 0;
  source::SourceFile file;
  source::SourcePos file_base = 0;
};

// What the unit's $I directives have read so far.
struct IncludeBudget {
  uint32_t count = 0;
  uint64_t bytes = 0;
  bool cut = false;  // a cap was crossed: later includes are skipped
};

struct ParseOutput {
  ConditionalStack cond_stack;
  std::vector<IncludeFrame> include_stack;
  IncludeBudget includes;
  std::vector<SwitchSnapshot> option_stack;
  std::vector<TriviaEntry> trivia;
  std::optional<syntax::TreeBuilder> tree;
  wisp::NameSet defines;
  ParseMode mode;
  source::SourcePos resume_pos = 0;  // start of the token the head ended on
  source::SourcePos file_base = 0;
  source::SourceFile file;
  std::optional<ExprContext> expr_context;
  std::unique_ptr<SemaOutput> sema;
};

// Source kinds as the database records them.
enum class SourceKind : uint8_t { Unit = 0, Program = 1, Library = 2, Package = 3 };

// What ended a guarded parse early: a code-insight stop, a panic, or any
// other unwinding (the engine's cancellation value, ...), kept as thrown so
// that the caller can throw it again.
struct ParsePayload {
  std::variant<KibitzMode, support::Panic, std::exception_ptr> value;

  bool is_kibitz() const { return value.index() == 0; }
  // Throws the payload again: a KibitzStop, the Panic, or the captured exception.
  [[noreturn]] void rethrow() const;
};

// The body's guarded result: the finished tree (when one was built) or the payload.
using ImplResult = std::variant<std::optional<syntax::SyntaxTree>, ParsePayload>;

}  // namespace korvex::parser
