/*
 * Feeds the grammar readers one significant token at a time and records what was read in the
 * syntax tree, if one is built. Lexed tokens pass through a filter that queues trivia, acts on
 * directives and steps out of finished include files. Consuming a token writes the queue and the
 * token to the tree in source order. Several members must therefore stay in step: the lexer, the
 * look-ahead token, the trivia queue and the count of its read-ahead tail. Reading ahead saves and
 * restores them as a set. A head pass packs the same state into its output, from which the body
 * pass starts a new parser.
 */
#include "korvex/parser/parser.h"

#include <fmt/format.h>

#include <algorithm>

#include "korvex/lexer/predefined_symbols.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::parser {

using lexer::TokenKind;
using TK = lexer::TokenKind;

Parser::Parser(std::unique_ptr<Sema> sema, ParseMode mode, CancelCheck* cancel)
    : Parser(std::move(sema), mode, cancel, true) {
  // The delegated constructor has already checked that the analyser is not null, so it can be used
  // from here on. No token is read yet; the caller does that with read_first_token.
  file_ = sema_->source_file();
  lexer_ = lexer::Lexer(sema_->source_text(file_));
  clamp_to_cursor(lexer_, file_);
  const CompilerOptions& o = sema_->compiler_options();
  defines_.extend(lexer::predefined_conditional_symbols(env::index_of(o.version), static_cast<uint8_t>(o.platform)));
  defines_.extend(o.conditional_defines);
  if (mode_.kind == ParseMode::Normal && mode_.with_tree) tree_.emplace();
}

// Sets the members without opening a file, for both the public constructor and the body pass. The
// unnamed bool only tells the two constructors apart.
Parser::Parser(std::unique_ptr<Sema> sema, ParseMode mode, CancelCheck* cancel, bool)
    : sema_(std::move(sema)), lexer_(std::string_view()), mode_(mode), cancel_(cancel) {
  if (!sema_) support::panic("Parser needs an analyser");
}

void Parser::clamp_to_cursor(lexer::Lexer& lx, source::SourceFile file) {
  if (!is_kibitz_file(file)) return;
  // A cursor past the end of the text (a stale editor position) stands at the end.
  const auto pos = lx.position();
  // The window ends at the cursor, so the lexer runs dry there and lex_one turns that into the
  // Kibitz token. With a cursor of 120 in a text of 100, the end is 100.
  const uint32_t end = std::min(mode_.kibitz.pos, lx.source_length());
  lx.set_window(std::min(pos.cursor, end), end);
}

Parser Parser::new_for_implementation(std::unique_ptr<Sema> sema, ParseOutput saved, CancelCheck* cancel) {
  Parser p(std::move(sema), saved.mode, cancel, true);
  // The head stopped with this token current but not consumed, so its text is lexed again here.
  const source::FileOffset at = p.sema_->resolve_position(saved.resume_pos);
  p.lexer_ = lexer::Lexer(p.sema_->source_text(at.file));
  const uint32_t offset = std::min(at.offset, p.lexer_.source_length());
  p.lexer_.set_window(offset, p.lexer_.source_length());
  // A cursor before the resume offset must not clamp: the window start would be pulled back to the
  // cursor, into text the head has already read.
  if (p.is_kibitz_file(at.file) && p.mode_.kibitz.pos >= offset) p.clamp_to_cursor(p.lexer_, at.file);
  p.cond_stack_ = std::move(saved.cond_stack);
  p.include_stack_ = std::move(saved.include_stack);
  p.includes_ = saved.includes;
  p.option_stack_ = std::move(saved.option_stack);
  p.trivia_ = std::move(saved.trivia);
  p.tree_ = std::move(saved.tree);
  p.defines_ = std::move(saved.defines);
  p.file_base_ = saved.file_base;
  p.file_ = saved.file;
  p.expr_context_ = saved.expr_context;
  // Must come last: next_token consults the conditional stack, the include stack, the file base
  // and the trivia list restored above.
  p.token_ = p.next_token();
  return p;
}

std::string Sema::range_text(source::SourcePos start, uint32_t length) {
  return std::string(range_view(start, length));
}

// --- Token stream ---

Token Parser::lex_one() {
  Token t;
  t.local_start = lexer_.position().cursor;
  // Positions count from the base of the file, which is 1 for the first one: local offset 10
  // becomes position 11, and 0 stays free to mean none.
  t.start = file_base_ + t.local_start;
  TokenKind k = lexer_.lex_token(lex_mode_);
  t.len = lexer_.position().cursor - t.local_start;
  // The lexer has reached the end of its window. What that means depends on the context, and a
  // directive body comes first, since its end is not the end of the file.
  if (k.kind == TK::NoToken) {
    if (lex_mode_ == lexer::LexMode::DirectiveBody)
      k = TK::EndOfDirective;
    else if (is_kibitz_file(file_))
      k = TK::Kibitz;
    else
      k = TK::EndOfFile;
  } else if (lex_mode_ != lexer::LexMode::DirectiveBody && !cond_stack_.active() &&
             !(k.kind == TK::LineComment || k.kind == TK::DocComment || k.kind == TK::BlockComment) &&
             k.kind != TK::CompilerDirective) {
    // In a branch that is not compiled everything but comments and directives becomes disabled
    // text. Directives keep their kind because next_token must still process the ones that close
    // or switch the branch.
    k = TK::DisabledText;
  }
  t.kind = k;
  return t;
}

// On entry `t` is the first doc comment; on return it is the first token that does not belong to
// the block, which next_token then treats like one it has just lexed. What is consumed on the way
// goes into the trivia list here, as the caller never sees it.
void Parser::gather_doc_block(Token& t) {
  // `///` lines on consecutive lines (indentation allowed) form one block.
  const source::SourcePos start = t.start;
  source::SourcePos end = t.end();
  auto keep = [&](const Token& x) {
    if (tree_) trivia_.push_back({x.start, x.len, x.kind});
  };
  keep(t);
  for (;;) {
    Token n = lex_one();
    if (!n.is(TK::EndOfLine)) {
      t = n;
      break;
    }
    keep(n);
    end = n.end();
    n = lex_one();
    if (n.is(TK::Whitespace)) {
      keep(n);
      n = lex_one();
    }
    // A blank line ends the block, because a second line end stands where the next comment should
    // be.
    if (!n.is(TK::DocComment)) {
      t = n;
      break;
    }
    keep(n);
    end = n.end();
  }
  // The range includes the line end after the last comment. For `/// a`, a line end, `/// b` and a
  // line end of one byte each, starting at 1, the length is 12.
  doc_block_ = {start, end - start};
}

Token Parser::next_token() {
  for (;;) {
    Token t = lex_one();
    if (t.is(TK::DocComment) && lex_mode_ != lexer::LexMode::DirectiveBody && cond_stack_.active())
      gather_doc_block(t);
    if (lexer::is_trivia(t.kind)) {
      if (t.is(TK::CompilerDirective)) {
        process_directive(t);  // writes the directive into trivia itself
      } else if (tree_) {
        trivia_.push_back({t.start, t.len, t.kind});
      }
      continue;
    }
    // The end of an included file is not shown to the readers; reading goes on in the including
    // file. Only the outermost end is returned.
    if (t.is(TK::EndOfFile) && !include_stack_.empty()) {
      leave_include();
      continue;
    }
    return t;
  }
}

void Parser::leave_include() {
  // Has to run before the pop, so that a saved reading state still holds the frame about to be
  // removed.
  preserve_directive_state();
  IncludeFrame f = std::move(include_stack_.back());
  include_stack_.pop_back();
  file_ = f.file;
  file_base_ = f.file_base;
  lexer_ = lexer::Lexer(sema_->source_text(file_));
  lexer_.set_window(f.resume_start, f.resume_end);
  // The including file has its own pending trivia and mark, which replace those of the finished
  // file together.
  trivia_ = std::move(f.trivia);
  trivia_mark_ = f.trivia_mark;
}

const Token& Parser::peek() {
  if (!lookahead_) {
    const size_t before = trivia_.size();
    // The mark counts the entries at the tail of the list that lie after the current token. With 2
    // pending and 3 more read here, the list holds 5 and the mark is 3.
    lookahead_ = next_token();
    // An include boundary crossed while peeking swaps the list; then all of
    // the new list was read ahead.
    trivia_mark_ = trivia_.size() >= before ? trivia_.size() - before : trivia_.size();
  }
  return *lookahead_;
}

void Parser::write_trivia(size_t count) {
  // Takes entries from the front, the oldest first. A tree must exist, as emit_token uses it
  // unchecked.
  count = std::min(count, trivia_.size());
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) emit_token(trivia_[i].kind, trivia_[i].start, trivia_[i].len);
  trivia_.erase(trivia_.begin(), trivia_.begin() + static_cast<std::ptrdiff_t>(count));
}

void Parser::advance() {
  if (lookahead_) {
    token_ = *lookahead_;
    lookahead_.reset();
  } else {
    token_ = next_token();
  }
}

void Parser::bump() {
  // The cursor marker is never consumed; the call does not return.
  if (at_kibitz()) abort_at_kibitz();
  if (tree_) {
    bump_into_tree();
  } else {
    advance();
  }
}

// Out of line, so that parsing without a tree pays nothing for it.
void Parser::bump_into_tree() {
  // Only trivia before the current token may go in ahead of it: with 5 queued and a mark of 3, the
  // first 2 are written.
  if (!trivia_.empty()) write_trivia(trivia_.size() - std::min<uint64_t>(trivia_mark_, trivia_.size()));
  // Once the look-ahead token becomes current, its trivia are ordinary pending ones.
  trivia_mark_ = 0;
  emit_token(token_.kind, token_.start, token_.len);
  advance();
  // Trivia on the line of the previous token belong to it.
  if (trivia_.empty()) return;
  auto eol = std::find_if(trivia_.begin(), trivia_.end(), [](const TriviaEntry& e) { return e.kind.kind == TK::EndOfLine; });
  // The line end itself is included, hence the + 1. After `;` in `a; // x` the space, the comment
  // and the line end are written now, while the indentation of the next line waits for the token
  // it precedes.
  write_trivia(eol == trivia_.end() ? trivia_.size() : static_cast<size_t>(eol - trivia_.begin()) + 1);
}

// --- Reading ahead and going back ---

void Parser::save_reading_state() {
  if (saved_) support::panic("Reading state already saved");
  // From a value: clang 14 decides while Parser is incomplete that the
  // record has no default constructor, and refuses emplace().
  SavedReading& s = saved_.emplace(SavedReading{});
  s.lexer = lexer_;
  s.file_base = file_base_;
  s.file = file_;
  s.token = token_;
  s.lookahead = lookahead_;
  s.trivia_mark = trivia_mark_;
  s.trivia = trivia_;
  s.doc_block = doc_block_;
  s.lex_mode = lex_mode_;
  s.type_arg_depth = type_arg_depth_;
  if (tree_) s.tree_mark = tree_->position();
}

void Parser::preserve_directive_state() {
  // Only the state before the first change is worth keeping; a second copy would overwrite it with
  // values already altered.
  if (!saved_ || saved_->directive_state_kept) return;
  saved_->directive_state_kept = true;
  saved_->cond_stack = cond_stack_;
  saved_->include_stack = include_stack_;
  saved_->option_stack = option_stack_;
  saved_->defines = defines_;
}

void Parser::drop_saved_state() {
  if (!saved_) support::panic("No reading state saved");
  saved_.reset();
}

void Parser::restore_reading_state() {
  if (!saved_) support::panic("No reading state saved");
  SavedReading s = std::move(*saved_);
  saved_.reset();
  lexer_ = s.lexer;
  file_base_ = s.file_base;
  file_ = s.file;
  token_ = s.token;
  lookahead_ = s.lookahead;
  trivia_mark_ = s.trivia_mark;
  trivia_ = std::move(s.trivia);
  doc_block_ = s.doc_block;
  lex_mode_ = s.lex_mode;
  type_arg_depth_ = s.type_arg_depth;
  // Cutting the tree back to a size is enough, because start_node and finish_node panic while a
  // state is saved, so only tokens were added.
  if (tree_) tree_->drop_tokens_from(s.tree_mark);
  // Without a copy the live stacks are still those of the save, and moving the empty members in
  // would wipe them.
  if (s.directive_state_kept) {
    cond_stack_ = std::move(s.cond_stack);
    include_stack_ = std::move(s.include_stack);
    option_stack_ = std::move(s.option_stack);
    defines_ = std::move(s.defines);
  }
}

void Parser::restart_at(uint32_t local_start) {
  if (lookahead_) {
    // Trivia read while peeking would be read again.
    trivia_.resize(trivia_.size() - std::min<uint64_t>(trivia_mark_, trivia_.size()));
    trivia_mark_ = 0;
    lookahead_.reset();
  }
  lexer_.set_window(std::min(local_start, lexer_.source_length()), lexer_.source_length());
  token_ = next_token();
}

// Drops the look-ahead token with its trivia, then lexes from the start of the current token.
void Parser::reread_current() {
  if (lookahead_) {
    trivia_.resize(trivia_.size() - std::min<uint64_t>(trivia_mark_, trivia_.size()));
    trivia_mark_ = 0;
    lookahead_.reset();
  }
  const auto pos = lexer_.position();
  // Keeps the present window end, so a window cut at the cursor stays cut.
  lexer_.set_window(std::min(token_.local_start, pos.window_end), pos.window_end);
  token_ = next_token();
}

// --- Expectations and diagnostics ---

void Parser::expect(TK::Kind k, uint8_t payload) {
  if (token_.kind.kind == k) {
    bump();
    return;
  }
  // An unexpected cursor marker ends the parse without an error. For other tokens the error is
  // reported and nothing is consumed, so the caller goes on at the same token.
  if (at_kibitz()) abort_at_kibitz();
  error_expected(syntax::Expected(TokenKind(k, payload)));
}

std::string Parser::found_text() {
  switch (token_.kind.kind) {
    case TK::IntegerLiteral: return "number";
    case TK::FloatLiteral: return "real constant";
    case TK::StringLiteral: return "string constant";
    case TK::Ident:
    case TK::EscapedIdent:
    case TK::Directive: return fmt::format("identifier '{}'", sema_->range_view(token_.start, token_.len));
    case TK::Illegal: return fmt::format("Illegal '{}'", sema_->range_view(token_.start, token_.len));
    case TK::Kibitz: return "Kibitz";
    case TK::EndOfDirective: return "end-of-directive";
    case TK::EndOfFile: return "end-of-file";
    default: return fmt::format("'{}'", sema_->range_view(token_.start, token_.len));
  }
}

void Parser::error_expected(syntax::Expected expected) {
  report_at_current(syntax::diag::ExpectedButFound{expected, found_text()});
}

void Parser::report_at_current(syntax::DiagnosticKind kind) { report_at(token_.start, token_.len, std::move(kind)); }

void Parser::report_at(source::SourcePos start, uint32_t len, syntax::DiagnosticKind kind) {
  sema_->report_error(start, len, std::move(kind));
}

Parser::DocBlock Parser::take_doc_block() {
  DocBlock b = doc_block_;
  // Cleared on reading, so that one block is not handed to two declarations.
  doc_block_ = {};
  return b;
}

// --- Tree nodes ---

Checkpoint Parser::start_node(syntax::NodeKind kind) {
  // A position of -1 stands for no node, which lets readers run the same code with and without a
  // tree.
  if (!tree_) return Checkpoint(-1);
  if (saved_) support::panic("start_node called while reading ahead");
  // Taken before the node is added, so it is the node's own index, which node_at later needs to
  // set the kind.
  const uint32_t pos = tree_->position();
  tree_->start_node(kind);
  return Checkpoint(pos);
}

Checkpoint Parser::node_at(syntax::NodeKind kind, Checkpoint* cp) {
  if (!tree_) {
    if (cp) {
      cp->defuse();
    }
    return Checkpoint(-1);
  }
  if (cp && cp->has_node()) {
    // The node is already open, so it is only given its kind. Responsibility for finishing it
    // passes to the returned checkpoint.
    tree_->set_kind(static_cast<uint32_t>(cp->pos()), kind);
    Checkpoint moved(cp->pos());
    cp->defuse();
    return moved;
  }
  if (cp) cp->defuse();
  return start_node(kind);
}

void Parser::finish_node(Checkpoint& cp) {
  if (tree_ && cp.has_node()) {
    if (saved_) support::panic("finish_node called while reading ahead");
    tree_->finish_node();
  }
  cp.defuse();
}

void Parser::finish_file_node() {
  if (tree_) tree_->finish_node();
}

std::optional<syntax::SyntaxTree> Parser::take_tree() {
  if (!tree_) return std::nullopt;
  syntax::TreeBuilder b = std::move(*tree_);
  // A moved-from optional still has a value; the reset makes has_tree false.
  tree_.reset();
  return std::move(b).finish();
}

// --- Code insight ---

void Parser::abort_at_kibitz() { parser::abort_at_kibitz(mode_); }

void Parser::stop_for_completion(CompletionKind kind) { sema_->stop_for_completion(std::move(kind)); }

void Parser::stop_for_token(TokenKind kind) { stop_for_completion(kind); }

void Parser::stop_for_keywords(KeywordClass cls) { stop_for_completion(cls); }

std::string Parser::current_location() { return sema_->describe_location(token_.start); }

void Parser::check_cancelled() {
  if (cancel_) cancel_->unwind_if_cancelled();
}

// The test uses the depth before the increment, so depths 0 to 255 pass and the 257th nested
// reader is refused. The count rises even then, because the destructor lowers it unconditionally.
Parser::Nesting::Nesting(Parser& p) : p_(p), ok_(p.depth_ < kMaxNestingDepth) {
  ++p_.depth_;
  if (!ok_ && !p_.nesting_cut_) {
    p_.nesting_cut_ = true;
    p_.report_at_current(syntax::diag::UserMessage{
        lexer::MessageKind::Error, fmt::format("Nesting too deep (more than {} levels)", kMaxNestingDepth)});
  }
}

// --- Results ---

ParseOutput Parser::finish() && {
  ParseOutput out;
  // Trivia read while peeking are read again by the body pass.
  trivia_.resize(trivia_.size() - std::min<uint64_t>(trivia_mark_, trivia_.size()));
  out.cond_stack = std::move(cond_stack_);
  out.include_stack = std::move(include_stack_);
  out.includes = includes_;
  out.option_stack = std::move(option_stack_);
  out.trivia = std::move(trivia_);
  out.tree = std::move(tree_);
  // The state is kept as long as the unit: a small head must not hold a
  // whole chunk of room for events.
  if (out.tree) out.tree->shrink_to_fit();
  out.defines = std::move(defines_);
  out.mode = mode_;
  // Trivia before this token travel in the output and the token itself is lexed again, so the body
  // pass neither loses nor doubles anything.
  out.resume_pos = token_.start;
  out.file_base = file_base_;
  out.file = file_;
  out.expr_context = expr_context_;
  out.sema = sema_->finish();
  return out;
}

std::unique_ptr<SemaOutput> Parser::finish_implementation() && { return sema_->finish(); }

}  // namespace korvex::parser
