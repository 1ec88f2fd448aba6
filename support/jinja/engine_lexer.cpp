// Template text to tokens: data runs with the whitespace options applied,
// then the tokens inside each tag.

#include <cctype>
#include <string>

#include "support/jinja/engine_ast.h"

namespace support::jinja::detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The cast is needed because std::isalpha is undefined for a negative char, which a byte above
// 0x7f can be.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Works in two alternating modes over one shared position, pos_: run() cuts out the data up to the
// next tag and trims it, then lex_tag() reads the tokens inside the tag and leaves pos_ just past
// its end. run() moves the tokens out when it finishes, so a Lexer is good for one run.
class Lexer {
 public:
  Lexer(std::string_view src, bool trim, bool lstrip) : src_(src), trim_(trim), lstrip_(lstrip) {}

  std::vector<Token> run(bool keep_trailing_newline) {
    std::string data;
    // Carries a closing "-" over to the next round, where the data it trims is cut out.
    bool strip_leading = false;
    while (pos_ < src_.size()) {
      std::size_t open = find_tag(pos_);
      std::string_view chunk = src_.substr(pos_, open - pos_);
      if (strip_leading) {
        std::size_t k = 0;
        while (k < chunk.size() && is_space(chunk[k])) ++k;
        chunk.remove_prefix(k);
        strip_leading = false;
      }
      // The chunk still ends at `open`, so its length gives the start of what trimming left. This
      // has to come before loc_at(open), since the line counter does not go back.
      Loc data_loc = loc_at(open - chunk.size());
      data.assign(chunk);
      // No tag is left, so this is the final data. At most one newline is dropped: "a\n\n" becomes
      // "a\n".
      if (open == src_.size()) {
        if (!keep_trailing_newline) {
          if (data.ends_with("\r\n")) data.resize(data.size() - 2);
          else if (data.ends_with('\n')) data.pop_back();
        }
        push_data(std::move(data), data_loc);
        pos_ = open;
        break;
      }
      // In range: find_tag() returns a position before the end only when a character follows the
      // brace.
      const char kind = src_[open + 1];
      std::size_t p = open + 2;
      const char modifier = p < src_.size() ? src_[p] : '\0';
      // "-" eats all whitespace, newlines included, while lstrip_ stops at the start of the tag's
      // line. For "{{" a "+" is left in place and is lexed as an operator.
      if (modifier == '-') {
        while (!data.empty() && is_space(data.back())) data.pop_back();
        ++p;
      } else if (modifier == '+' && kind != '{') {
        ++p;
      } else if (lstrip_ && kind != '{') {
        strip_line_blanks(data, open);
      }
      push_data(std::move(data), data_loc);
      if (kind == '#') {
        std::size_t close = src_.find("#}", p);
        if (close == std::string_view::npos) throw Failure{"syntax error: unexpected end of template, comment not closed", loc_at(open)};
        // `close > p` keeps one dash from counting twice: in "{#-#}" it was already taken as the
        // opening modifier.
        const bool minus = close > p && src_[close - 1] == '-';
        pos_ = close + 2;
        if (minus) strip_leading = true;
        else if (trim_) skip_newline();
        continue;
      }
      const bool block = kind == '%';
      out_.push_back(Token{block ? Tok::block_begin : Tok::var_begin, {}, {}, loc_at(open)});
      pos_ = p;
      const char end_char = block ? '%' : '}';
      bool minus = false;
      lex_tag(end_char, minus, loc_at(open));
      if (minus) strip_leading = true;
      else if (block && trim_) skip_newline();
    }
    // The end marker is pushed even for an empty template, so the token list is never empty.
    out_.push_back(Token{Tok::eof, {}, {}, loc_at(src_.size())});
    return std::move(out_);
  }

 private:
  std::size_t find_tag(std::size_t from) const {
    while (true) {
      std::size_t i = src_.find('{', from);
      // A "{" as the very last character cannot open a tag and stays data.
      if (i == std::string_view::npos || i + 1 >= src_.size()) return src_.size();
      const char c = src_[i + 1];
      if (c == '{' || c == '%' || c == '#') return i;
      from = i + 1;
    }
  }

  // Blanks between the last line start and a block tag, when nothing else
  // stands there.
  void strip_line_blanks(std::string& data, std::size_t tag_pos) const {
    // Looks at the source rather than at `data`, which may have lost the newline that shows where
    // the line starts.
    std::size_t k = tag_pos;
    while (k > 0 && is_blank(src_[k - 1])) --k;
    if (k != 0 && src_[k - 1] != '\n') return;
    const std::size_t n = tag_pos - k;
    // After a "-%}" the blanks may already be gone from `data`; then n exceeds its size and
    // nothing more is cut.
    if (n <= data.size()) data.resize(data.size() - n);
  }

  void skip_newline() {
    if (src_.substr(pos_).starts_with("\r\n")) pos_ += 2;
    else if (pos_ < src_.size() && src_[pos_] == '\n') ++pos_;
  }

  void push_data(std::string data, Loc loc) {
    if (!data.empty()) out_.push_back(Token{Tok::data, std::move(data), {}, loc});
  }

  Loc loc_at(std::size_t pos) {
    // Lines are counted incrementally: positions only move forward.
    while (line_pos_ < pos && line_pos_ < src_.size()) {
      if (src_[line_pos_] == '\n') {
        ++line_;
        line_start_ = line_pos_ + 1;
      }
      ++line_pos_;
    }
    // Without this, a position before the current line's start would make the unsigned subtraction
    // wrap.
    if (pos < line_pos_ && pos < line_start_) return Loc{line_, 1};
    return Loc{line_, static_cast<std::uint32_t>(pos - line_start_ + 1)};
  }

  void lex_tag(char end_char, bool& minus, Loc open_loc) {
    int braces = 0;
    while (true) {
      while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
      if (pos_ >= src_.size())
        throw Failure{end_char == '%' ? "syntax error: unexpected end of template, block tag not closed"
                                      : "syntax error: unexpected end of template, expression not closed",
                      open_loc};
      const Loc loc = loc_at(pos_);
      const std::string_view rest = src_.substr(pos_);
      const char c = rest[0];
      // The end mark counts only outside braces, so in "{{ {'a': {}} }}" the first "}}" closes two
      // maps and the second ends the tag. Strings are consumed whole, so an end mark inside one is
      // not seen here.
      if (braces == 0) {
        const std::string end{end_char, '}'};
        if (rest.starts_with("-" + end)) {
          minus = true;
          pos_ += 3;
          out_.push_back(Token{end_char == '%' ? Tok::block_end : Tok::var_end, {}, {}, loc});
          return;
        }
        if (rest.starts_with(end)) {
          pos_ += 2;
          out_.push_back(Token{end_char == '%' ? Tok::block_end : Tok::var_end, {}, {}, loc});
          return;
        }
      }
      if (is_name_start(c)) {
        std::size_t e = pos_;
        while (e < src_.size() && is_name_char(src_[e])) ++e;
        out_.push_back(Token{Tok::name, std::string(src_.substr(pos_, e - pos_)), {}, loc});
        pos_ = e;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        lex_number(loc);
      } else if (c == '\'' || c == '"') {
        lex_string(c, loc);
      } else {
        static constexpr std::string_view two[] = {"//", "**", "==", "!=", "<=", ">="};
        std::string op;
        // Two-character operators go first, or "//" would be read as two divisions. No two of them
        // can match at once, so their order is free.
        for (auto t : two)
          if (rest.starts_with(t)) op = std::string(t);
        if (op.empty()) {
          if (std::string_view("+-*/%~<>=()[]{}.,:|").find(c) == std::string_view::npos)
            throw Failure{std::string("syntax error: unexpected character `") + c + "`", loc};
          op = std::string(1, c);
          if (c == '{') ++braces;
          if (c == '}') {
            if (braces == 0) throw Failure{"syntax error: unexpected `}`", loc};
            --braces;
          }
        }
        pos_ += op.size();
        out_.push_back(Token{Tok::op, std::move(op), {}, loc});
      }
    }
  }

  void lex_number(Loc loc) {
    std::size_t e = pos_;
    std::string digits;
    auto take_digits = [&] {
      while (e < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) {
        if (src_[e] != '_') digits += src_[e];
        ++e;
      }
    };
    take_digits();
    bool is_float = false;
    // The dot belongs to the number only if a digit follows; otherwise it is left as an operator.
    if (e + 1 < src_.size() && src_[e] == '.' && std::isdigit(static_cast<unsigned char>(src_[e + 1]))) {
      is_float = true;
      digits += '.';
      ++e;
      take_digits();
    }
    if (e < src_.size() && (src_[e] == 'e' || src_[e] == 'E')) {
      std::size_t k = e + 1;
      if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
      // An "e" without a digit after it is not an exponent: "1else" gives the integer 1 and the
      // name "else".
      if (k < src_.size() && std::isdigit(static_cast<unsigned char>(src_[k]))) {
        is_float = true;
        digits += src_.substr(e, k - e);
        e = k;
        take_digits();
      }
    }
    Token t{is_float ? Tok::floating : Tok::integer, digits, {}, loc};
    if (is_float) {
      t.number = Value::from_f64(std::stod(digits));
    } else {
      std::uint64_t v = 0;
      for (char d : digits) {
        const std::uint64_t next = v * 10 + static_cast<std::uint64_t>(d - '0');
        // Up to the first bound v * 10 + 9 cannot overflow. Past it, a wrapped result no longer
        // divides back to v: 18446744073709551615 is accepted, while one more wraps to 0 and is
        // refused.
        if (v > (UINT64_MAX - 9) / 10 && next / 10 != v) throw Failure{"syntax error: integer literal too large", loc};
        v = next;
      }
      t.number = Value::from_u64(v);
    }
    out_.push_back(std::move(t));
    pos_ = e;
  }

  void lex_string(char quote, Loc loc) {
    std::string s;
    std::size_t e = pos_ + 1;
    while (true) {
      if (e >= src_.size()) throw Failure{"syntax error: unterminated string", loc};
      const char c = src_[e];
      if (c == quote) break;
      // Taking the backslash and the next character as a pair keeps an escaped quote from ending
      // the text.
      if (c == '\\' && e + 1 < src_.size()) {
        const char n = src_[e + 1];
        switch (n) {
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case '\\': s += '\\'; break;
          case '\'': s += '\''; break;
          case '"': s += '"'; break;
          // Unknown escapes keep their backslash, so "\d" stays two characters.
          default: s += '\\'; s += n; break;
        }
        e += 2;
        continue;
      }
      s += c;
      ++e;
    }
    out_.push_back(Token{Tok::text, std::move(s), {}, loc});
    pos_ = e + 1;
  }

  // A view: the source must outlive the run, but the tokens hold their own copies of the text.
  std::string_view src_;
  bool trim_;
  bool lstrip_;
  std::size_t pos_ = 0;
  std::vector<Token> out_;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  // Everything before this position has been counted into line_ and line_start_.
  std::size_t line_pos_ = 0;
};

}  // namespace

// Throws Failure, with the place at fault, on text that cannot be split into tokens.
std::vector<Token> tokenize(std::string_view source, bool trim_blocks, bool lstrip_blocks,
                            bool keep_trailing_newline) {
  return Lexer(source, trim_blocks, lstrip_blocks).run(keep_trailing_newline);
}

}  // namespace support::jinja::detail
