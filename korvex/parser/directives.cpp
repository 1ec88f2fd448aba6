// Compiler directives as the token stream meets them: conditional
// compilation, defines, switches, include files and messages.

#include <algorithm>

#include "korvex/lexer/switch_options.h"
#include "korvex/parser/parser.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace korvex::parser {

using lexer::CompilerDirectiveKind;
using lexer::TokenKind;
using TK = lexer::TokenKind;
using K = CompilerDirectiveKind;

namespace {
constexpr std::string_view kTarget = "korvex_parser";
}

// Saves the parser's reading state, narrows the lexer to the directive's body, decodes and acts on
// it, then puts the state back. The exception is an include that was entered: the lexer then
// already stands in the new file and its window must stay as it is. The tree is detached
// meanwhile, so tokens read for a condition add nothing to it.
void Parser::process_directive(Token t) {
  check_cancelled();
  const auto bits = t.kind.directive_bits();
  // An unterminated directive is reported and kept as trivia, but has no effect. In kibitz mode it
  // is still read, with its body running to the end of the token.
  if (!bits.is_terminated() && !mode_.is_kibitz()) {
    const LineCol lc = sema_->line_col(t.start);
    report_at_current(syntax::diag::EndOfFileInComment{lc.line + 1});
    if (tree_) trivia_.push_back({t.start, t.len, t.kind});
    return;
  }

  // The directive's body is read with the same lexer, narrowed to it.
  const lexer::LexMode saved_mode = lex_mode_;
  const uint8_t saved_depth = type_arg_depth_;
  const Token saved_token = token_;
  const std::optional<Token> saved_lookahead = lookahead_;
  const lexer::Lexer::Position resume = lexer_.position();
  const size_t saved_includes = include_stack_.size();

  lex_mode_ = lexer::LexMode::DirectiveBody;
  lookahead_.reset();
  // For `{$DEFINE A}`, 11 bytes long, the body is bytes 2 to 10; for `(*$R+*)`, 7 bytes long, it
  // is 3 to 5, ends excluded.
  const uint32_t open = bits.is_paren_star() ? 3 : 2;
  const uint32_t close = bits.is_terminated() ? (bits.is_paren_star() ? 2 : 1) : 0;
  // The two clamps keep the window inside the token and its end at or after its start, even when
  // the token is shorter than its markers.
  const uint32_t body_start = std::min(t.local_start + open, t.local_start + t.len);
  const uint32_t body_end = std::max(body_start, t.local_start + t.len - close);
  lexer_.set_window(body_start, body_end);
  token_ = t;
  std::optional<syntax::TreeBuilder> detached = std::move(tree_);
  // A moved-from optional still holds a value, so it must be reset for `if (tree_)` to see that
  // the tree is gone.
  tree_.reset();
  // `resolve_include_file` needs this position for its frame, because by then the lexer itself is
  // narrowed to the directive.
  directive_resume_ = resume;

  struct Reattach {
    Parser& p;
    std::optional<syntax::TreeBuilder>& detached;
    // Also on unwinding, so that the parser a stop leaves behind is whole.
    void operator()() {
      if (!detached) return;
      p.tree_ = std::move(detached);
      detached.reset();
    }
    ~Reattach() { (*this)(); }
  } reattach{*this, detached};

  // The cursor stands right where the directive's name would begin, so completion offers
  // directives before anything is decoded.
  if (is_kibitz_file(file_) && mode_.kibitz.pos == body_start) {
    token_.kind = TK::Kibitz;
    if (mode_.is_completion()) stop_for_completion(completion::CompilerDirective{});
  }

  lexer::DecodedDirective d = lexer::decode_directive(lexer_, cond_stack_.active());
  act_on_directive(t, d);

  // Must come before the trivia test below, which asks whether there is a tree.
  reattach();
  // A grown include stack means that `lexer_` now reads the included text, where the old window
  // has no meaning.
  if (include_stack_.size() == saved_includes) lexer_.set_window(resume.cursor, resume.window_end);
  lex_mode_ = saved_mode;
  type_arg_depth_ = saved_depth;
  token_ = saved_token;
  lookahead_ = saved_lookahead;
  // After an include was entered, `trivia_` is the fresh list of the included file, so the
  // directive becomes its first entry.
  if (tree_) trivia_.push_back({t.start, t.len, t.kind});
}

// Shared end of the conditional directives. `preserve_directive_state` runs before the stack
// changes, as it does before the changes to defines, saved switches and include frames further
// down.
void Parser::apply_conditional(const Token& t, CondOp op, bool cond, std::string_view word) {
  preserve_directive_state();
  const ConditionalStack::Outcome r = cond_stack_.apply(op, cond);
  // A stray $ELSE, $ELSEIF or $ENDIF is reported and changes nothing.
  if (!r.matched) report_at(t.start, t.len, syntax::diag::InvalidCompilerDirective{std::string(word)});
  if (op == CondOp::EndIf || op == CondOp::IfEnd) return;
  if (support::log::enabled(kTarget, support::log::Level::Trace))
    support::log::trace(kTarget, "{} `{}` -> {}", sema_->describe_location(t.start),
                        sema_->range_text(t.start, t.len), r.active ? "true" : "false");
}

// Conditional directives are handled in skipped text too, so that nested pairs stay matched; there
// even the condition of an $IF is read. The other cases test `active` themselves. It is taken
// before any conditional is applied, so it describes the text the directive stands in.
void Parser::act_on_directive(const Token& t, lexer::DecodedDirective& d) {
  const bool active = cond_stack_.active();
  CompilerOptions& options = sema_->compiler_options();
  // Switches count only in compiled text: {$IFDEF NEVER}{$SCOPEDENUMS ON}{$ENDIF}
  // changes nothing.
  lexer::apply_switches(options, d, active);
  if (!d.named) return;
  if (d.is_unknown()) {
    // Unknown names in skipped text are passed over silently, as they may be meant for another
    // compiler.
    if (active) report_at(t.start, t.len, syntax::diag::InvalidCompilerDirective{d.unknown_name()});
    return;
  }
  auto symbol = [&]() -> wisp::WispText {
    if (const auto* w = std::get_if<wisp::WispText>(&d.arg)) return *w;
    return {};
  };
  switch (d.kind) {
    case K::If:
      apply_conditional(t, CondOp::Open, eval_if_expression(), d.word);
      break;
    case K::ElseIf:
      apply_conditional(t, CondOp::ElseIf, eval_if_expression(), d.word);
      break;
    case K::IfDef:
    case K::IfNDef: {
      const wisp::WispText name = symbol();
      bool cond = false;
      // Comparing the two booleans covers both directives: with DEBUG defined, $IFDEF gives true
      // == true and $IFNDEF gives true == false. Without a name the condition is false for both,
      // but the conditional is still opened so that its $ENDIF finds a partner.
      if (!name.empty()) cond = defines_.contains(name.view()) == (d.kind == K::IfDef);
      apply_conditional(t, CondOp::Open, cond, d.word);
      break;
    }
    case K::IfOpt:
      apply_conditional(t, CondOp::Open, ifopt_result(t), d.word);
      break;
    case K::Else:
      apply_conditional(t, CondOp::Else, false, d.word);
      break;
    case K::EndIf:
      apply_conditional(t, CondOp::EndIf, false, d.word);
      break;
    case K::IfEnd:
      apply_conditional(t, CondOp::IfEnd, false, d.word);
      break;
    case K::Define:
    case K::UnDef: {
      const wisp::WispText name = symbol();
      const bool traced = support::log::enabled(kTarget, support::log::Level::Trace);
      // A missing name is no error: the directive is only traced.
      if (name.empty()) {
        if (traced)
          support::log::trace(kTarget, "{} Ignore '{}'", sema_->describe_location(t.start),
                              sema_->range_text(t.start, t.len));
      } else if (active) {
        if (d.kind == K::Define) {
          if (traced)
            support::log::trace(kTarget, "{} Define symbol '{}'", sema_->describe_location(t.start), name.view());
          preserve_directive_state();
          defines_.insert(name);
        } else {
          if (traced)
            support::log::trace(kTarget, "{} Undefine symbol '{}'", sema_->describe_location(t.start), name.view());
          preserve_directive_state();
          defines_.remove(name.view());
        }
      }
      break;
    }
    case K::PushOpt:
      if (active) push_switches();
      break;
    case K::PopOpt:
      if (active) pop_switches();
      break;
    case K::Include:
      if (active) {
        // `std::get` throws on another alternative, so the decoder has to deliver an `IncludeArg`
        // for every compiled $INCLUDE.
        const auto& arg = std::get<lexer::IncludeArg>(d.arg);
        if (!arg.path) {
          report_at(t.start, t.len, syntax::diag::UnterminatedString{});
        } else {
          resolve_include_file(t, *arg.path);
        }
      }
      break;
    case K::Message:
      if (active) {
        const auto& m = std::get<lexer::MessageArg>(d.arg);
        // A message without a kind is reported as a hint.
        const lexer::MessageKind kind = m.kind == lexer::MessageKind::None ? lexer::MessageKind::Hint : m.kind;
        report_at(t.start, t.len, syntax::diag::UserMessage{kind, m.text});
      }
      break;
    case K::Description: {
      // Kept also in text that is not compiled: the IDE writes a package's
      // description inside {$IFDEF IMPLICITBUILDING}. Compiled text wins.
      if (!active && description_compiled_) break;
      const std::string& quoted = std::get<lexer::MessageArg>(d.arg).text;
      std::string text;
      text.reserve(quoted.size());
      // Quotes collapse in pairs from the left: `a''b` becomes `a'b`, and four quotes in a row
      // become two.
      for (size_t at = 0; at < quoted.size(); ++at) {
        text += quoted[at];
        if (quoted[at] == '\'' && at + 1 < quoted.size() && quoted[at + 1] == '\'') ++at;  // '' is one quote
      }
      sema_->set_main_description(text);
      // Once a compiled description is stored, skipped ones no longer replace it, while a later
      // compiled one still does.
      description_compiled_ = active;
      break;
    }
    default:
      break;  // switches are applied above; the rest changes nothing here
  }
}

void Parser::push_switches() {
  preserve_directive_state();
  option_stack_.push_back(SwitchSnapshot::take(sema_->compiler_options()));
}

// A pop without a matching push is ignored without a report.
void Parser::pop_switches() {
  if (option_stack_.empty()) return;
  preserve_directive_state();
  option_stack_.back().restore(sema_->compiler_options());
  option_stack_.pop_back();
}

// Expects the lexer to stand behind the directive's word in the narrowed window. It overwrites
// `token_`, which `process_directive` puts back.
bool Parser::eval_if_expression() {
  token_ = next_token();
  const std::optional<ExprContext> saved_context = expr_context_;
  KibitzContext& kc = sema_->kibitz_context();
  CompletionKind saved_completion = kc.completion_kind;
  expr_context_ = ExprContext::Conditional;
  kc.completion_kind = ExprContext::Conditional;
  // A destructor does the restoring, so the context and completion kind are also put back when the
  // expression reader unwinds.
  struct Restore {
    Parser& p;
    std::optional<ExprContext> context;
    CompletionKind completion;
    ~Restore() {
      p.expr_context_ = context;
      p.sema_->kibitz_context().completion_kind = std::move(completion);
    }
  } restore{*this, saved_context, std::move(saved_completion)};
  const ExprValue v = hooks_.expression(*this);
  return v.is_true();
}

// Reads the argument of $IFOPT in its short form, a letter with + or -, or in its long form, a
// word and a value. Invalid means malformed and gets reported by `ifopt_result`; False is a proper
// answer of no.
IfOptResult Parser::eval_ifopt() {
  const lexer::SwitchArg s = lexer::read_switch(lexer_);
  if (s.state() == lexer::SwitchState::Number) return IfOptResult::Invalid;
  const CompilerOptions& o = sema_->compiler_options();
  if (s.state() == lexer::SwitchState::On || s.state() == lexer::SwitchState::Off) {
    const bool plus = s.state() == lexer::SwitchState::On;
    const auto kind = lexer::letter_switch_kind(s.letter());
    // An unknown letter or the alignment switch answers no, without a report.
    if (!kind || *kind == K::Align) return IfOptResult::False;
    // Z+ sets the enumeration size to 4 and Z- to 1; the test asks the same.
    if (*kind == K::MinEnumSize) return (o.min_enum_size == (plus ? 4 : 1)) ? IfOptResult::True : IfOptResult::False;
    // `switch_field` hands out a pointer to a writable flag, so it is given a copy, and the live
    // options stay untouched.
    CompilerOptions copy = o;
    if (bool* f = lexer::switch_field(copy, *kind)) return *f == plus ? IfOptResult::True : IfOptResult::False;
    return IfOptResult::False;
  }
  // The long form never holds; it is only checked for being well formed.
  const std::string_view word = lexer::read_directive_word(lexer_);
  if (!support::utf8::is_valid(word)) return IfOptResult::Invalid;
  const auto kind = lexer::directive_name_lookup(word);
  if (!kind || *kind == K::Warn) return IfOptResult::Invalid;
  lexer::skip_blanks(lexer_);
  const lexer::NameOrNumber value = lexer::read_name_or_number(lexer_);
  if (std::holds_alternative<std::monostate>(value)) return IfOptResult::Invalid;
  // The first group accepts whatever value was read, and the second rejects it whatever it is.
  // Only the remaining kinds go on to the ON or OFF test.
  switch (*kind) {
    case K::Align:
    case K::DebugInfo:
    case K::Inline:
    case K::Warnings:
    case K::CodeAlign:
    case K::MinEnumSize:
      return IfOptResult::False;
    case K::FiniteFloat:
    case K::MethodInfo:
    case K::ReferenceInfo:
    case K::StringChecks:
      return IfOptResult::Invalid;
    default:
      break;
  }
  if (!lexer::is_switch_directive(*kind) && *kind != K::OldObjWarn) return IfOptResult::Invalid;
  // {$IFOPT RANGECHECKS ON}: a value of ON or OFF is well formed.
  const auto* w = std::get_if<wisp::WispText>(&value);
  if (w && (support::names_equal(w->view(), "ON") || support::names_equal(w->view(), "OFF"))) return IfOptResult::False;
  return IfOptResult::Invalid;
}

// A malformed test is reported and counts as false, so the caller still opens a conditional for
// the $ENDIF to close.
bool Parser::ifopt_result(const Token& directive) {
  const IfOptResult r = eval_ifopt();
  if (r == IfOptResult::Invalid) {
    report_at(directive.start, directive.len, syntax::diag::InvalidCompilerDirective{"IFOPT"});
    return false;
  }
  return r == IfOptResult::True;
}

// Builds the file name, resolves it, checks the limits, reads the text and registers it, and only
// then switches the lexer over. Each earlier return leaves the reading state alone, so after a
// failed include the parser simply goes on behind the directive.
void Parser::resolve_include_file(const Token& t, const lexer::IncludePath& path) {
  // The first include past a cap was reported; the rest are not read.
  if (includes_.cut) return;
  std::string name;
  switch (path.style) {
    case lexer::IncludeStyle::Plain:
      name = path.text;
      break;
    case lexer::IncludeStyle::Quoted:
      // Drops the quotes at both ends; text too short to hold both gives an empty name.
      name = path.text.size() >= 2 ? path.text.substr(1, path.text.size() - 2) : std::string();
      std::replace(name.begin(), name.end(), '\\', '/');
      break;
    case lexer::IncludeStyle::Star: {
      name = path.text;
      const std::string main_path = sema_->file_path(sema_->source_file());
      const size_t star = name.find('*');
      // The star stands for the main file's stem, also inside an include: with `Main.pas` as the
      // main file, `*.inc` becomes `Main.inc`. Only the first star is replaced.
      if (star != std::string::npos) name.replace(star, 1, support::winpath::file_stem(main_path));
      break;
    }
  }
  if (support::winpath::extension(name).empty())
    name += "." + std::string(lexer::default_extension(path.kind));

  const source::SourceFile found = sema_->resolve_file(name, file_);
  if (found.value == 0) {
    report_at(t.start, t.len, syntax::diag::FileNotFound{name});
    return;
  }
  // Only files still open count: the main file, the current one and those waiting on the stack.
  // Including the same file twice in a row is therefore allowed.
  bool recursive = found == sema_->source_file() || found == file_;
  for (const IncludeFrame& f : include_stack_) recursive = recursive || f.file == found;
  if (recursive) {
    report_at(t.start, t.len, syntax::diag::RecursiveIncludeFile{name});
    return;
  }
  // Unlike the two caps below, this limit does not set `cut`, so includes from shallower files are
  // still read.
  if (include_stack_.size() >= kMaxIncludeDepth) {
    // Chains of distinct files can still run the stack out; cut them off.
    report_at(t.start, t.len,
              syntax::diag::UserMessage{lexer::MessageKind::Error,
                                        fmt::format("Include files nested too deeply (more than {}): '{}'",
                                                    kMaxIncludeDepth, name)});
    return;
  }
  auto cut_off = [&](std::string message) {
    includes_.cut = true;
    report_at(t.start, t.len, syntax::diag::UserMessage{lexer::MessageKind::Error, std::move(message)});
  };
  if (includes_.count >= kMaxIncludes) {
    cut_off(fmt::format("Too many include files in one unit (more than {}): '{}'", kMaxIncludes, name));
    return;
  }
  const std::string found_path = sema_->file_path(found);
  // Placing the directive reads the whole file's line starts: only for the log.
  if (support::log::enabled(kTarget, support::log::Level::Debug))
    support::log::debug(kTarget, "{} Resolved file `{}` to `{}`", sema_->describe_location(t.start), name, found_path);
  support::Result<std::string_view> text = sema_->file_text(found);
  if (!text) {
    report_at(t.start, t.len, syntax::diag::ReadError{found_path});
    return;
  }
  // Bytes are added only after passing this test, so the total stays within the cap and the
  // subtraction does not wrap around. A file included twice counts twice.
  if (text->size() > kMaxIncludedBytes - includes_.bytes) {
    cut_off(fmt::format("Included text too long in one unit (more than {} MiB): '{}'", kMaxIncludedBytes >> 20, name));
    return;
  }
  support::Result<source::SourcePos> base = sema_->add_include(found, text->size(), t.start, t.len);
  if (!base) {
    support::log::warn(kTarget, "{} Include of `{}` skipped: {}", sema_->describe_location(t.start), found_path,
                       base.error().message());
    report_at(t.start, t.len, syntax::diag::ReadError{found_path});
    return;
  }

  // Counted only when the include is really entered, so failed ones use up nothing of the caps.
  ++includes_.count;
  includes_.bytes += text->size();

  // The including file goes on right after the directive, up to its old window end.
  preserve_directive_state();
  // Keeps what the including file needs to go on: its pending trivia, its position and its
  // identity. The globals of the parser are then set up for the new file.
  IncludeFrame frame;
  frame.trivia = std::move(trivia_);
  frame.trivia_mark = trivia_mark_;
  frame.resume_start = directive_resume_.cursor;
  frame.resume_end = directive_resume_.window_end;
  frame.file = file_;
  frame.file_base = file_base_;
  include_stack_.push_back(std::move(frame));
  // A moved-from container has no promised content, so it is emptied explicitly.
  trivia_.clear();
  trivia_mark_ = 0;
  file_ = found;
  file_base_ = *base;
  lexer_ = lexer::Lexer(*text);
  clamp_to_cursor(lexer_, file_);
}

}  // namespace korvex::parser
