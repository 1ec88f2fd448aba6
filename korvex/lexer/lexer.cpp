/*
 * Splits source text into tokens, one for each lex_token call, until the window set on the text is
 * used up and NoToken comes back. The first byte selects the branch, helpers push a local pointer
 * forward by reference, and the cursor is stored once at the end. The mode is passed with every
 * call, because the same bytes read differently in assembler blocks, directive bodies, type
 * arguments and where a control character may stand. Malformed input still yields a token:
 * unclosed strings and comments carry a flag, and bytes that start nothing become Illegal.
 */
#include "korvex/lexer/lexer.h"

#include <cstring>

#include "korvex/lexer/char_class.h"
#include "korvex/lexer/keywords.h"
#include "support/error/panic.h"

namespace korvex::lexer {
namespace {

using detail::has;
using detail::kDigit;
using detail::kHex;
using detail::kIdent;
using detail::kBlank;

// The longest reserved or directive word ("Implementation", "Initialization").
constexpr size_t kLongestKeyword = 14;
// Multi-line strings are closed by a run of as many quotes as opened them;
// longer openers are read as ordinary strings.
constexpr size_t kMaxMultilineQuotes = 63;

const char* skip_class(const char* p, const char* e, uint8_t cls) {
  while (p < e && has(*p, cls)) ++p;
  return p;
}

const char* skip_digits(const char* p, const char* e) {
  while (p < e && (has(*p, kDigit) || *p == '_')) ++p;
  return p;
}

const char* skip_hex(const char* p, const char* e) {
  while (p < e && (has(*p, kHex) || *p == '_')) ++p;
  return p;
}

// Finds needle in [p, e); returns e when absent.
const char* find(const char* p, const char* e, std::string_view needle) {
  std::string_view hay(p, static_cast<size_t>(e - p));
  size_t at = hay.find(needle);
  // The needles used here are not empty, so a match always starts before e and the result e can
  // only mean absent.
  return at == std::string_view::npos ? e : p + at;
}

// The first CR or LF in [p, e), or e.
const char* line_end(const char* p, const char* e) {
  // LF is searched first and CR only in the part before it, so with LF line ends the second search
  // stays within one line. In "ab\r\ncd" LF is at 3, then CR is found at 2, and 2 is returned. The
  // size checks keep memchr from being called on an empty range.
  const auto n = static_cast<size_t>(e - p);
  const void* lf = n ? std::memchr(p, '\n', n) : nullptr;
  const char* end = lf ? static_cast<const char*>(lf) : e;
  const void* cr = end > p ? std::memchr(p, '\r', static_cast<size_t>(end - p)) : nullptr;
  return cr ? static_cast<const char*>(cr) : end;
}

// Decimal number after its first digit.
TokenKind decimal_number(const char*& p, const char* e) {
  p = skip_digits(p, e);
  bool is_float = false;
  if (p < e && *p == '.') {
    bool point = true;
    if (p + 1 < e) {
      // The point belongs to the number only if the next byte cannot give it another meaning.
      // "1..5" must leave ".." for a range, "1.)" must leave ".)" for the closing bracket, and in
      // "1.Name" the point precedes a name. "1.5" and a "1." at the end of the window are floats.
      const char n = p[1];
      if (n == ')' || n == '.' || n == '_' || has(n, detail::kLetter) || static_cast<unsigned char>(n) >= 0x80)
        point = false;
    }
    if (point) {
      p = skip_digits(p + 1, e);
      is_float = true;
    }
  }
  // An exponent makes the number a float even without a point, and its digits are not required:
  // "1e" is accepted as a float.
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    p = skip_digits(p, e);
    is_float = true;
  }
  return is_float ? TokenKind::FloatLiteral : TokenKind::IntegerLiteral;
}

// Assembler number after its first digit.
TokenKind asm_number(const char*& p, const char* e) {
  p = skip_digits(p, e);
  if (p < e) {
    const char c = *p;
    if (c == 'H' || c == 'h' || c == 'O' || c == 'o') {
      ++p;
    } else if (c == 'B' || c == 'b') {
      // B can be a suffix or a hex digit, so reading goes on in both cases: "101b" ends at the b,
      // while "0B8h" continues through 8 and the closing h.
      p = skip_hex(p + 1, e);
      if (p < e && (*p == 'H' || *p == 'h')) ++p;
    } else if (has(c, kHex)) {
      // A hex number whose first digits were decimal: for "1Fh" skip_digits stops after 1, this
      // takes the F, and the h is added below.
      p = skip_hex(p, e);
      if (p < e && (*p == 'H' || *p == 'h')) ++p;
    }
  }
  return TokenKind::IntegerLiteral;
}

// The pieces of an ordinary string literal, p just after the first piece's
// opening byte (kind tells which). Returns whether every quoted piece closed.
bool string_pieces(const char*& p, const char* e, char first) {
  // Adjacent pieces form a single literal. For 'a'#13'b' the loop reads the quoted a, sees '#',
  // reads 13, sees a quote, reads b, and returns true when no further opener follows.
  char opener = first;
  for (;;) {
    if (opener == '\'') {
      for (;;) {
        // A quoted piece cannot cross a line. The break is not consumed, so it becomes its own
        // token after the unclosed literal.
        if (p >= e || *p == '\r' || *p == '\n') return false;
        if (*p++ == '\'') {
          // Two quotes in a row stand for one inside the text, so the piece goes on.
          if (p < e && *p == '\'') {
            ++p;
            continue;
          }
          break;
        }
      }
    } else if (opener == '#') {
      if (p < e && *p == '$')
        p = skip_hex(p + 1, e);
      else
        p = skip_digits(p, e);
    } else {  // '^'
      // Exactly one byte belongs to the caret, whatever it is, except that a line break is left
      // for the next token.
      if (p < e && *p != '\r' && *p != '\n') ++p;
    }
    if (p < e && (*p == '\'' || *p == '#' || *p == '^')) {
      opener = *p++;
    } else {
      return true;
    }
  }
}

// A string at "'" (consumed): multi-line when an odd run of quotes is
// followed by a line break, else an ordinary literal.
TokenKind quoted_string(const char*& p, const char* e) {
  const char* run_end = p;
  while (run_end < e && *run_end == '\'') ++run_end;
  // The quote already consumed by lex_token is counted too. The parity matters: '' before a line
  // break gives n = 2 and is an empty ordinary string, while ''' gives n = 3 and opens a
  // multi-line one.
  const size_t n = static_cast<size_t>(run_end - p) + 1;
  if ((n & 1) != 0 && n <= kMaxMultilineQuotes && run_end < e && (*run_end == '\n' || *run_end == '\r')) {
    const char* q = run_end + 1;
    // CR LF counts as one break, so the search for the closing run starts on the next line.
    if (*run_end == '\r' && q < e && *q == '\n') ++q;
    static constexpr char kQuotes[kMaxMultilineQuotes + 1] =
        "'''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''";
    const char* close = find(q, e, std::string_view(kQuotes, n));
    // Without a closing run the literal swallows the rest of the window, unlike an ordinary
    // string, which stops at the line end.
    if (close == e) {
      p = e;
      return TokenKind::string_literal(true, false);
    }
    p = close + n;
    return TokenKind::string_literal(true, true);
  }
  return TokenKind::string_literal(false, string_pieces(p, e, '\''));
}

// Entered with p after the opener, so the star of "(*" cannot double as part of "*)" in "(*)".
// Comments do not nest: the first matching closer ends them, and the other style's closer is plain
// text. A '$' directly after the opener makes the token a compiler directive.
TokenKind block_comment(const char*& p, const char* e, bool paren_star) {
  const bool directive = p < e && *p == '$';
  const char* close;
  size_t close_len;
  if (paren_star) {
    close = find(p, e, "*)");
    close_len = 2;
  } else {
    const void* at = p < e ? std::memchr(p, '}', static_cast<size_t>(e - p)) : nullptr;
    close = at ? static_cast<const char*>(at) : e;
    close_len = 1;
  }
  const bool terminated = close != e;
  p = terminated ? close + close_len : e;
  return directive ? TokenKind::compiler_directive(paren_star, terminated)
                   : TokenKind::block_comment(paren_star, terminated);
}

}  // namespace

// Keeps pointers into the text and copies nothing, so the text must outlive the lexer. The first
// window is the whole text.
Lexer::Lexer(std::string_view text)
    : text_(text.data()),
      len_(static_cast<uint32_t>(text.size())),
      cur_(text.data()),
      end_(text.data() + len_) {}

// Offsets count from the start of the text, not of the current window, so a narrowed window can be
// widened again. For "{$R+}" the body "R+" is the window 2 to 4. An empty window is allowed and
// yields NoToken at once.
void Lexer::set_window(uint32_t start, uint32_t end) {
  if (!(start <= end && end <= len_))
    support::panic("assertion failed: range.start <= range.end && range.end <= self.text.len() as u32");
  cur_ = text_ + start;
  end_ = text_ + end;
}

TokenKind Lexer::lex_token(LexMode mode) {
  if (cur_ == end_) return TokenKind::NoToken;
  const char* p = cur_;
  const char* const e = end_;
  // One byte is taken before branching, so each call short of the window's end makes progress and
  // a loop over the tokens terminates.
  const char c = *p++;
  TokenKind tok;
  switch (c) {
    case '\n':
      tok = TokenKind::end_of_line(LineEnding::Lf);
      break;
    case '\r':
      if (p < e && *p == '\n') {
        ++p;
        tok = TokenKind::end_of_line(LineEnding::CrLf);
      } else {
        tok = TokenKind::end_of_line(LineEnding::Cr);
      }
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      tok = mode == LexMode::AsmBlock ? asm_number(p, e) : decimal_number(p, e);
      break;
    case '(':
      // "(." is the two-byte spelling of '['; ".)" further down is that of ']'.
      if (p < e && *p == '.') {
        ++p;
        tok = TokenKind::OpenBracket;
      } else if (p < e && *p == '*' && mode != LexMode::DirectiveBody) {
        ++p;
        tok = block_comment(p, e, true);
      } else {
        tok = TokenKind::OpenParen;
      }
      break;
    case '.':
      if (p < e && *p == ')') {
        ++p;
        tok = TokenKind::CloseBracket;
      } else if (p < e && *p == '.') {
        ++p;
        tok = TokenKind::DotDot;
      } else {
        tok = TokenKind::Dot;
      }
      break;
    case ':':
      if (p < e && *p == '=') {
        ++p;
        tok = TokenKind::Assign;
      } else {
        tok = TokenKind::Colon;
      }
      break;
    case '<':
      if (p < e && *p == '=') {
        ++p;
        tok = TokenKind::LessThanOrEqual;
      } else if (p < e && *p == '>') {
        ++p;
        tok = TokenKind::NotEqual;
      } else {
        tok = TokenKind::LessThan;
      }
      break;
    case '>':
      // In type arguments '>' has to close the list by itself, so ">=" is split and the '=' comes
      // as the next token.
      if (p < e && *p == '=' && mode != LexMode::TypeArguments) {
        ++p;
        tok = TokenKind::GreaterThanOrEqual;
      } else {
        tok = TokenKind::GreaterThan;
      }
      break;
    case '/':
      if (p < e && *p == '/' && mode != LexMode::DirectiveBody) {
        ++p;
        tok = TokenKind::LineComment;
        if (p < e && *p == '/') {
          ++p;
          // Exactly three slashes make a doc comment. With a fourth one the token stays an
          // ordinary line comment, so rulers made of slashes are not taken for documentation.
          if (!(p < e && *p == '/')) tok = TokenKind::DocComment;
        }
        // The line break is not part of the comment and follows as an end-of-line token.
        p = line_end(p, e);
      } else {
        tok = TokenKind::Divide;
      }
      break;
    case '@':
      if (mode == LexMode::AsmBlock) {
        while (p < e && (has(*p, detail::kLetter | kDigit) || *p == '_' || *p == '@')) ++p;
        tok = TokenKind::LabelId;
      } else {
        tok = TokenKind::At;
      }
      break;
    case '^':
      // Only the caller knows whether a caret can start a control character here or is the pointer
      // operator, hence the separate mode.
      if (mode == LexMode::ControlChar)
        tok = TokenKind::string_literal(false, string_pieces(p, e, '^'));
      else
        tok = TokenKind::Caret;
      break;
    case ',': tok = TokenKind::Comma; break;
    case ';': tok = TokenKind::Semicolon; break;
    case ')': tok = TokenKind::CloseParen; break;
    case '[': tok = TokenKind::OpenBracket; break;
    case ']': tok = TokenKind::CloseBracket; break;
    case '+': tok = TokenKind::Plus; break;
    case '-': tok = TokenKind::Minus; break;
    case '*': tok = TokenKind::Multiply; break;
    case '=': tok = TokenKind::Equal; break;
    case '{':
      tok = mode == LexMode::DirectiveBody ? TokenKind(TokenKind::Illegal) : block_comment(p, e, false);
      break;
    case '\'':
      tok = quoted_string(p, e);
      break;
    case '#':
      tok = TokenKind::string_literal(false, string_pieces(p, e, '#'));
      break;
    case '$':
      // The digits are optional, as with '%' below: a lone '$' is still an IntegerLiteral.
      p = skip_hex(p, e);
      tok = TokenKind::IntegerLiteral;
      break;
    case '%':
      while (p < e && (*p == '0' || *p == '1' || *p == '_')) ++p;
      tok = TokenKind::IntegerLiteral;
      break;
    case '&':
      // An ampersand before a digit starts a number. Otherwise the whole run of ampersands and the
      // name after it form one escaped identifier, which is never looked up as a keyword.
      if (p < e && has(*p, kDigit)) {
        tok = decimal_number(++p, e);
      } else {
        while (p < e && *p == '&') ++p;
        p = skip_class(p, e, kIdent);
        tok = TokenKind::EscapedIdent;
      }
      break;
    case '"':
      // Double quotes delimit strings in assembler only. As with single quotes, a doubled one
      // stays inside the string and a line break ends it unclosed.
      if (mode == LexMode::AsmBlock) {
        bool closed = false;
        while (p < e && *p != '\r' && *p != '\n') {
          if (*p++ == '"') {
            if (p < e && *p == '"') {
              ++p;
              continue;
            }
            closed = true;
            break;
          }
        }
        tok = TokenKind::string_literal(false, closed);
      } else {
        tok = TokenKind::Illegal;
      }
      break;
    case '_':
      p = skip_class(p, e, kIdent);
      tok = TokenKind::Ident;
      break;
    default: {
      const auto u = static_cast<unsigned char>(c);
      if (has(c, detail::kLetter)) {
        p = skip_class(p, e, kIdent);
        tok = TokenKind::Ident;
        const auto n = static_cast<size_t>(p - cur_);
        // Longer words cannot be keywords, which saves the lookup. If a longer keyword is added to
        // the table, kLongestKeyword must grow with it, or the word will come out as Ident.
        if (n <= kLongestKeyword) {
          if (auto k = keyword_lookup(std::string_view(cur_, n))) tok = *k;
        }
      } else if (u >= 0x80) {
        p = skip_class(p, e, kIdent);
        tok = TokenKind::Ident;
      } else if (has(c, kBlank)) {
        // kBlank leaves out CR and LF, so whitespace stops before a line break and line ends stay
        // separate tokens.
        p = skip_class(p, e, kBlank);
        tok = TokenKind::Whitespace;
      } else {
        tok = TokenKind::Illegal;
      }
      break;
    }
  }
  // The cursor has to stay at the token start until here, since the keyword branch measures the
  // word from it.
  cur_ = p;
  return tok;
}

}  // namespace korvex::lexer
