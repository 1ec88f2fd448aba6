#pragma once
// The state of one parse of one Object Pascal file: the analyser it owns,
// the lexer over the file being read, the current and look-ahead tokens,
// conditional compilation and include files, the defined symbols, pending
// trivia and the optional syntax-tree builder. Every grammar reader works on
// this record: it reads the current token, advances with bump, records tree
// nodes through checkpoints, reports "expected" errors and stops at the
// code-insight cursor.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/lexer/directive_body.h"
#include "korvex/lexer/lexer.h"
#include "korvex/parser/cancel_check.h"
#include "korvex/parser/checkpoint.h"
#include "korvex/parser/grammar_hooks.h"
#include "korvex/parser/parse_output.h"
#include "korvex/parser/sema.h"
#include "korvex/parser/token.h"
#include "korvex/syntax/node_kind.h"

namespace korvex::parser {

// Recursion limits: deeper nesting is reported and cut off instead of
// running the stack out.
inline constexpr uint32_t kMaxNestingDepth = 256;
inline constexpr uint32_t kMaxIncludeDepth = 32;
// Inclusions of one unit, its head and body together. Real units include
// some hundred files of a few megabytes in all; files that include each
// other twice over ask for millions.
inline constexpr uint32_t kMaxIncludes = 16384;
inline constexpr uint64_t kMaxIncludedBytes = uint64_t{32} << 20;

enum class IfOptResult : uint8_t { False, True, Invalid };

// A name token: an identifier, an escaped one (&begin) or a directive word
// (read, write, ...) used as one.
inline bool is_identifier(lexer::TokenKind::Kind k) {
  return k == lexer::TokenKind::Ident || k == lexer::TokenKind::EscapedIdent || k == lexer::TokenKind::Directive;
}

class Parser {
 public:
  // A parse of a whole file. `cancel` (may be null) is asked at every
  // directive and once per element of long lists.
  Parser(std::unique_ptr<Sema> sema, ParseMode mode, CancelCheck* cancel = nullptr);
  // The body pass, resuming where the head of `saved` stopped.
  static Parser new_for_implementation(std::unique_ptr<Sema> sema, ParseOutput saved,
                                       CancelCheck* cancel = nullptr);

  Parser(Parser&&) = default;
  Parser& operator=(Parser&&) = delete;

  // --- Token stream ---
  const Token& token() const { return token_; }
  lexer::TokenKind::Kind kind() const { return token_.kind.kind; }
  bool at(lexer::TokenKind::Kind k) const { return token_.kind.kind == k; }
  bool at_identifier() const { return is_identifier(token_.kind.kind); }
  // Retypes the current token (a word read as identifier, skipped text).
  void set_token_kind(lexer::TokenKind k) { token_.kind = k; }
  void bump();
  Token next_token();
  // Makes the first token of the file current (the head pass starts here).
  void read_first_token() { token_ = next_token(); }
  // The token after the current one (read once, kept until the next bump).
  const Token& peek();
  // Reads the current token again from its start (after a name reader that
  // stopped inside it).
  void reread_current();
  // Moves the lexer to read on from `local_start` to the end of the text and
  // makes the next token current; nothing is written into the tree.
  void restart_at(uint32_t local_start);

  // --- Expectations and diagnostics ---
  void expect(lexer::TokenKind::Kind k, uint8_t payload = 0);
  void expect_directive(lexer::DirectiveKind d) { expect(lexer::TokenKind::Directive, static_cast<uint8_t>(d)); }
  void error_expected(syntax::Expected expected);
  void report_at_current(syntax::DiagnosticKind kind);
  void report_at(source::SourcePos start, uint32_t len, syntax::DiagnosticKind kind);
  // The found text of E2029 for the current token.
  std::string found_text();

  // --- Documentation comments ---
  struct DocBlock {
    source::SourcePos start = 0;  // 0: none
    uint32_t len = 0;
    friend bool operator==(const DocBlock&, const DocBlock&) = default;
  };
  DocBlock take_doc_block();
  const DocBlock& doc_block() const { return doc_block_; }

  // The message of the last `deprecated` directive read, decoded; empty
  // when it had none.
  const std::string& deprecation_message() const { return deprecation_message_; }
  void set_deprecation_message(std::string message) { deprecation_message_ = std::move(message); }

  // --- Tree nodes ---
  bool has_tree() const { return tree_.has_value(); }
  Checkpoint start_node(syntax::NodeKind kind);
  // With a checkpoint: gives its node (started as None) the kind. Without:
  // starts a node of the kind.
  Checkpoint node_at(syntax::NodeKind kind, Checkpoint* cp);
  void finish_node(Checkpoint& cp);
  Checkpoint start_file_node() { return start_node(syntax::NodeKind::KeywordType); }
  syntax::TreeBuilder* tree() { return tree_ ? &*tree_ : nullptr; }

  // --- Code insight ---
  const ParseMode& mode() const { return mode_; }
  bool at_kibitz() const { return at(lexer::TokenKind::Kibitz); }
  // The current token is the marker in a completion parse.
  bool completion_at_cursor() const { return at_kibitz() && mode_.is_completion(); }
  [[noreturn]] void abort_at_kibitz();
  [[noreturn]] void stop_for_completion(CompletionKind kind);
  [[noreturn]] void stop_for_token(lexer::TokenKind kind);
  [[noreturn]] void stop_for_keywords(KeywordClass cls);
  std::string current_location();

  // --- Services ---
  Sema& sema() { return *sema_; }
  const wisp::NameSet& defines() const { return defines_; }
  const ConditionalStack& cond_stack() const { return cond_stack_; }
  size_t include_depth() const { return include_stack_.size(); }
  source::SourceFile file() const { return file_; }
  void check_cancelled();
  GrammarHooks& hooks() { return hooks_; }
  // Set from the first nesting cut-off until the outermost nested reader
  // returns: readers skip their closing expectations meanwhile.
  bool nesting_cut() const { return nesting_cut_; }

  std::optional<ExprContext> expr_context() const { return expr_context_; }
  void set_expr_context(std::optional<ExprContext> c) { expr_context_ = c; }
  lexer::LexMode lex_mode() const { return lex_mode_; }
  void set_lex_mode(lexer::LexMode m) { lex_mode_ = m; }
  uint8_t type_arg_depth() const { return type_arg_depth_; }
  void set_type_arg_depth(uint8_t d) { type_arg_depth_ = d; }

  // Nesting of recursive readers. enter() is false (after one diagnostic at
  // the current token) when the limit is reached; the reader then gives up
  // on the construct.
  class Nesting {
   public:
    explicit Nesting(Parser& p);
    ~Nesting() {
      if (--p_.depth_ == 0) p_.nesting_cut_ = false;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return ok_; }

   private:
    Parser& p_;
    bool ok_;
  };

  // --- Reading ahead and going back (body skimming) ---
  // Saves the reading state at the current token. Until the saved state is
  // dropped or restored, no node may start or finish (tokens still go into
  // the tree); what directives change is copied before it first changes.
  // One saved state at a time.
  void save_reading_state();
  // Keeps everything read since the save.
  void drop_saved_state();
  // Reads on from the saved token again as if nothing had been read since;
  // the tree forgets the tokens recorded since the save.
  void restore_reading_state();
  bool has_saved_state() const { return saved_.has_value(); }

  // --- Directives (directives.cpp) ---
  bool eval_if_expression();
  IfOptResult eval_ifopt();
  bool ifopt_result(const Token& directive);
  void push_switches();
  void pop_switches();

  // --- Results ---
  ParseOutput finish() &&;
  std::unique_ptr<SemaOutput> finish_implementation() &&;

  // The body pass takes the file node the head opened.
  void finish_file_node();
  // Finishes the tree into the syntax tree; none without a tree.
  std::optional<syntax::SyntaxTree> take_tree();

 private:
  Parser(std::unique_ptr<Sema> sema, ParseMode mode, CancelCheck* cancel, bool);

  Token lex_one();
  void write_trivia(size_t count);
  void advance();
  [[gnu::noinline]] void bump_into_tree();
  void gather_doc_block(Token& t);
  void process_directive(Token t);
  void act_on_directive(const Token& t, lexer::DecodedDirective& d);
  void apply_conditional(const Token& t, CondOp op, bool cond, std::string_view word);
  void resolve_include_file(const Token& t, const lexer::IncludePath& path);
  void leave_include();
  void emit_token(lexer::TokenKind kind, source::SourcePos start, uint32_t len);
  // Called before directives change the state below: copies it into the
  // saved reading state the first time.
  void preserve_directive_state();
  void clamp_to_cursor(lexer::Lexer& lx, source::SourceFile file);
  bool is_kibitz_file(source::SourceFile f) const { return mode_.is_kibitz() && mode_.kibitz.unit == f; }

  std::unique_ptr<Sema> sema_;
  ConditionalStack cond_stack_;
  std::vector<IncludeFrame> include_stack_;
  std::vector<SwitchSnapshot> option_stack_;
  std::vector<TriviaEntry> trivia_;
  std::optional<syntax::TreeBuilder> tree_;
  Token token_;
  std::optional<Token> lookahead_;
  lexer::Lexer lexer_;
  wisp::NameSet defines_;
  uint64_t trivia_mark_ = 0;
  DocBlock doc_block_;
  std::string deprecation_message_;
  bool description_compiled_ = false;  // a {$DESCRIPTION} in compiled text was read
  ParseMode mode_;
  source::SourcePos file_base_ = 1;
  source::SourceFile file_;
  std::optional<ExprContext> expr_context_;
  lexer::LexMode lex_mode_ = lexer::LexMode::Normal;
  uint8_t type_arg_depth_ = 0;
  // Inclusions made so far (read again after a restore counts again: the
  // work is done again); once a cap is crossed every later $I is skipped.
  IncludeBudget includes_;

  CancelCheck* cancel_ = nullptr;
  GrammarHooks hooks_ = default_grammar_hooks();
  uint32_t depth_ = 0;
  bool nesting_cut_ = false;

  struct SavedReading {
    lexer::Lexer lexer{std::string_view()};
    source::SourcePos file_base = 0;
    source::SourceFile file;
    Token token;
    std::optional<Token> lookahead;
    uint64_t trivia_mark = 0;
    std::vector<TriviaEntry> trivia;
    DocBlock doc_block;
    lexer::LexMode lex_mode = lexer::LexMode::Normal;
    uint8_t type_arg_depth = 0;
    // Copied on the first directive that changes them.
    bool directive_state_kept = false;
    ConditionalStack cond_stack;
    std::vector<IncludeFrame> include_stack;
    std::vector<SwitchSnapshot> option_stack;
    wisp::NameSet defines;
    // The tree's size at the save.
    uint32_t tree_mark = 0;
  };
  std::optional<SavedReading> saved_;
  lexer::Lexer::Position directive_resume_{0, 0};  // the outer lexer while a directive is read
};

// Called once per token and trivia element while a tree is built.
inline void Parser::emit_token(lexer::TokenKind kind, source::SourcePos start, uint32_t len) {
  tree_->token(kind, start, len);
}

}  // namespace korvex::parser
