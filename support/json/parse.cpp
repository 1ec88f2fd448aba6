/*
 * Builds a Value tree from JSON text in one forward pass without recursion: containers still open
 * wait on an explicit stack. The run loop reads a key or a value and hands each finished value to
 * attach, which stores it in the innermost open container and closes as many containers as the
 * text does. These steps share one cursor and report trouble as a message with a byte offset;
 * parse turns that into line and column by rescanning the text, a cost paid on failure alone.
 * count_values is a separate, cheaper scan that builds nothing.
 */
#include "support/json/parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace support::json {

TextPosition text_position(std::string_view text, std::size_t offset) {
  const bool at_end = offset >= text.size();
  if (at_end) offset = text.size();
  TextPosition pos;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = offset - line_start + (at_end ? 0 : 1);
  return pos;
}

std::string at_position(std::string_view message, std::string_view text, std::size_t offset) {
  const TextPosition pos = text_position(text, offset);
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

namespace {

// The message is a string literal wherever a Failure is made, so a bare pointer is enough and
// nothing has to free it.
struct Failure {
  const char* message;
  std::size_t offset;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Good for one run: the cursor and stack are not reset. It holds a view of the text and a
// reference to the options, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : t_(text), options_(options) {}

  std::optional<Failure> run(Value& out);

 private:
  // One open container. For an object, key and key_offset hold the member whose value is still
  // being read; an array leaves them empty. begin is the offset of the opening bracket, kept until
  // the span can be set at the close.
  struct Frame {
    Value value;
    std::string key;
    std::size_t key_offset = 0;
    std::size_t begin = 0;
  };

  void skip_blanks() {
    while (p_ < t_.size() && is_blank(t_[p_])) ++p_;
  }
  bool at_end() const { return p_ >= t_.size(); }

  std::optional<Failure> string(std::string& out);
  std::optional<Failure> number(Value& out);
  std::optional<Failure> literal(std::string_view word, Value value, Value& out);
  // After a value inside the top frame: ",", or the closing bracket. Takes
  // `value` over (a reference: each value is moved once, into its place).
  std::optional<Failure> attach(Value& value, bool& need_value, bool& need_key, bool& done, Value& root);

  std::string_view t_;
  const ParseOptions& options_;
  // Never passes t_.size(), since each advance follows a check that the byte exists; subtracting
  // it from the size therefore cannot wrap.
  std::size_t p_ = 0;
  std::vector<Frame> stack_;
};

// Appends to `out` without clearing it, so callers pass an empty string. On success the cursor is
// left just past the closing quote.
std::optional<Failure> Parser::string(std::string& out) {
  // t_[p_] is the opening quote.
  ++p_;
  const std::size_t first = p_;
  // At the first escape, the whole span is reserved: long texts (an
  // editor's document) would otherwise be copied again on every growth of
  // the string. Without escapes the text goes in with one append.
  bool reserved = false;
  auto reserve = [&] {
    reserved = true;
    for (std::size_t q = p_; (q = t_.find('"', q)) != std::string_view::npos; ++q) {
      std::size_t backslashes = 0;
      while (q - backslashes > first && t_[q - backslashes - 1] == '\\') ++backslashes;
      // An even run of backslashes is made of escaped pairs, so the quote is the closing one; an
      // odd run means the quote itself is escaped.
      if (backslashes % 2 == 0) {
        out.reserve(out.size() + (q - first));
        return;
      }
    }
  };
  // Start of the raw bytes not yet copied to `out`.
  std::size_t chunk = p_;
  bool high = false;
  // Copies the pending raw bytes, checking UTF-8 only if one of them was 0x80 or above. Checking
  // piece by piece is sound: a backslash is ASCII and cannot occur inside a multi-byte sequence,
  // so a sequence cut by an escape is invalid anyway.
  auto flush = [&](std::size_t end) -> std::optional<Failure> {
    const std::string_view piece = t_.substr(chunk, end - chunk);
    if (high) {
      if (auto bad = utf8::find_invalid(piece)) return Failure{"invalid unicode code point", chunk + *bad};
      high = false;
    }
    out.append(piece);
    return std::nullopt;
  };
  while (true) {
    if (at_end()) return Failure{"EOF while parsing a string", p_};
    const auto c = static_cast<unsigned char>(t_[p_]);
    if (c == '"') {
      if (auto f = flush(p_)) return f;
      ++p_;
      return std::nullopt;
    }
    if (c < 0x20) return Failure{"control character (\\u0000-\\u001F) found while parsing a string", p_};
    if (c >= 0x80) high = true;
    if (c != '\\') {
      ++p_;
      continue;
    }
    if (!reserved) reserve();
    if (auto f = flush(p_)) return f;
    ++p_;
    if (at_end()) return Failure{"EOF while parsing a string", p_};
    const char e = t_[p_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&](char32_t& v) -> std::optional<Failure> {
          v = 0;
          for (int i = 0; i < 4; ++i) {
            if (at_end()) return Failure{"EOF while parsing a string", p_};
            const int d = hex_digit(t_[p_]);
            if (d < 0) return Failure{"invalid escape", p_};
            v = v * 16 + static_cast<char32_t>(d);
            ++p_;
          }
          return std::nullopt;
        };
        // The cursor is past the "u", so this is the backslash. Surrogate errors point here even
        // when the second escape of the pair is at fault.
        const std::size_t escape_at = p_ - 2;
        char32_t cp = 0;
        if (auto f = hex4(cp)) return f;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return Failure{"lone surrogate in hex escape", escape_at};
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // The length test comes first, so that both bytes exist before they are read.
          if (t_.size() - p_ < 2 || t_[p_] != '\\' || t_[p_ + 1] != 'u')
            return Failure{"lone surrogate in hex escape", escape_at};
          p_ += 2;
          char32_t low = 0;
          if (auto f = hex4(low)) return f;
          if (low < 0xDC00 || low > 0xDFFF) return Failure{"lone surrogate in hex escape", escape_at};
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, cp);
        break;
      }
      default: return Failure{"invalid escape", p_ - 1};
    }
    chunk = p_;
  }
}

// Checks the JSON grammar first and converts afterwards, so forms such as "01", "1." or "+1" never
// reach the conversion. The caller guarantees a minus sign or a digit at the cursor.
std::optional<Failure> Parser::number(Value& out) {
  const std::size_t begin = p_;
  const bool negative = t_[p_] == '-';
  if (negative) ++p_;
  if (at_end()) return Failure{"EOF while parsing a value", p_};
  if (!is_digit(t_[p_])) return Failure{"invalid number", p_};
  const std::size_t int_begin = p_;
  if (t_[p_] == '0') {
    ++p_;
    if (!at_end() && is_digit(t_[p_])) return Failure{"invalid number", p_};
  } else {
    while (!at_end() && is_digit(t_[p_])) ++p_;
  }
  const std::size_t int_end = p_;
  bool is_float = false;
  std::int64_t exponent = 0;
  if (!at_end() && t_[p_] == '.') {
    is_float = true;
    ++p_;
    if (at_end()) return Failure{"EOF while parsing a value", p_};
    if (!is_digit(t_[p_])) return Failure{"invalid number", p_};
    while (!at_end() && is_digit(t_[p_])) ++p_;
  }
  const std::size_t frac_end = p_;
  if (!at_end() && (t_[p_] == 'e' || t_[p_] == 'E')) {
    is_float = true;
    ++p_;
    bool exp_negative = false;
    if (!at_end() && (t_[p_] == '+' || t_[p_] == '-')) exp_negative = t_[p_++] == '-';
    if (at_end()) return Failure{"EOF while parsing a value", p_};
    if (!is_digit(t_[p_])) return Failure{"invalid number", p_};
    while (!at_end() && is_digit(t_[p_])) {
      // Further digits are consumed but no longer added, so an exponent of any length stays below
      // 10^10 and cannot overflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t_[p_] - '0');
      ++p_;
    }
    if (exp_negative) exponent = -exponent;
  }

  if (!is_float) {
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (std::size_t i = int_begin; i < int_end; ++i) {
      const auto d = static_cast<std::uint64_t>(t_[i] - '0');
      // Tested before multiplying, because unsigned overflow would wrap silently. At
      // 1844674407370955161 a next digit of 5 still fits and gives the 64-bit maximum; a 6 does
      // not.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + d;
    }
    if (!overflow) {
      // "-0" becomes unsigned 0, which leaves the signed kind for numbers below zero. "-0.0" takes
      // the floating-point path instead.
      if (!negative || magnitude == 0) {
        out = Value(magnitude);
        return std::nullopt;
      }
      // The bound admits -9223372036854775808, whose magnitude does not fit a signed integer;
      // subtracting in unsigned arithmetic yields the right bits.
      if (magnitude <= std::uint64_t{1} << 63) {
        out = Value(static_cast<std::int64_t>(0 - magnitude));
        return std::nullopt;
      }
    }
    // Beyond the integer range: a floating-point number.
  }

  double d = 0;
  const char* first = t_.data() + begin;
  const char* last = t_.data() + p_;
  const auto [ptr, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Decimal exponent of the leading significant digit decides between
    // overflow (an error) and underflow (zero).
    std::int64_t lead = exponent;
    std::size_t i = int_begin;
    while (i < int_end && t_[i] == '0') ++i;
    if (i < int_end) {
      // 1234e400 has its leading digit at 400 + 4 - 1 = 403, an overflow.
      lead += static_cast<std::int64_t>(int_end - i) - 1;
    } else {
      std::size_t j = int_end + 1;  // past '.'
      while (j < frac_end && t_[j] == '0') ++j;
      // 0.001e-400 has its leading digit at -400 - 3 = -403, an underflow.
      lead -= static_cast<std::int64_t>(j - int_end);
    }
    if (lead > 0) return Failure{"number out of range", begin};
    out = Value(negative ? -0.0 : 0.0);
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != last) return Failure{"invalid number", begin};
  out = Value(d);
  return std::nullopt;
}

// Stops at the first byte that differs. What follows the word is not looked at here: in "truex"
// the x is refused by the next step, in attach or at the end of run.
std::optional<Failure> Parser::literal(std::string_view word, Value value, Value& out) {
  for (std::size_t i = 0; i < word.size(); ++i, ++p_) {
    if (at_end()) return Failure{"EOF while parsing a value", p_};
    if (t_[p_] != word[i]) return Failure{"expected ident", p_};
  }
  out = std::move(value);
  return std::nullopt;
}

// Each pass stores one value; a closing bracket makes the container the next value to store. In
// [[1]] the 1 goes into the inner array, that array into the outer one, and the outer one becomes
// the root once the stack is empty.
std::optional<Failure> Parser::attach(Value& value, bool& need_value, bool& need_key, bool& done, Value& root) {
  while (true) {
    if (stack_.empty()) {
      root = std::move(value);
      done = true;
      return std::nullopt;
    }
    Frame& top = stack_.back();
    const bool object = top.value.is_object();
    if (object) {
      Object& o = top.value.as_object();
      if (options_.keep_duplicate_keys)
        o.append(std::move(top.key), std::move(value), top.key_offset);
      else if (Value* existing = o.find(top.key))
        *existing = std::move(value);
      else
        o.append(std::move(top.key), std::move(value), top.key_offset);
      // string() appends, so the next key must start empty. A replaced duplicate leaves its key
      // unmoved, and a moved-from string has unspecified contents.
      top.key.clear();
    } else {
      top.value.as_array().push_back(std::move(value));
    }
    skip_blanks();
    if (at_end()) return Failure{object ? "EOF while parsing an object" : "EOF while parsing a list", p_};
    const char c = t_[p_];
    if (c == ',') {
      ++p_;
      skip_blanks();
      // Caught here because the main loop would blame the bracket for not being a value or key.
      if (!at_end() && t_[p_] == (object ? '}' : ']')) return Failure{"trailing comma", p_};
      (object ? need_key : need_value) = true;
      return std::nullopt;
    }
    if (c != (object ? '}' : ']')) return Failure{object ? "expected `,` or `}`" : "expected `,` or `]`", p_};
    ++p_;
    // The container is moved out and its span set before pop_back, which destroys the frame `top`
    // refers to.
    value = std::move(top.value);
    value.set_span(top.begin, p_);
    stack_.pop_back();
    // The closed container is now a value of the frame below.
  }
}

std::optional<Failure> Parser::run(Value& root) {
  bool need_value = true;
  bool need_key = false;
  bool done = false;
  while (!done) {
    skip_blanks();
    if (need_key) {
      need_key = false;
      if (at_end()) return Failure{"EOF while parsing an object", p_};
      if (t_[p_] != '"') return Failure{"key must be a string", p_};
      // A key is asked for only while an object is the top frame, so the stack is not empty.
      // Reading the key pushes nothing, so the reference stays valid.
      Frame& top = stack_.back();
      top.key_offset = p_;
      if (auto f = string(top.key)) return f;
      skip_blanks();
      if (at_end()) return Failure{"EOF while parsing an object", p_};
      if (t_[p_] != ':') return Failure{"expected `:`", p_};
      ++p_;
      need_value = true;
      continue;
    }
    need_value = false;
    if (at_end()) return Failure{"EOF while parsing a value", p_};
    const std::size_t begin = p_;
    const char c = t_[p_];
    Value value;
    if (c == '{' || c == '[') {
      // Checked before the push: with a limit of 127 the 128th open bracket fails, and with 0 only
      // scalars parse.
      if (stack_.size() + 1 > options_.max_depth) return Failure{"recursion limit exceeded", p_};
      ++p_;
      stack_.push_back(Frame{c == '{' ? Value(Object{}) : Value(Array{}), {}, 0, begin});
      skip_blanks();
      const char close = c == '{' ? '}' : ']';
      // An empty container must be closed here, since the loop would otherwise demand a key or a
      // value.
      if (!at_end() && t_[p_] == close) {
        ++p_;
        value = std::move(stack_.back().value);
        value.set_span(begin, p_);
        stack_.pop_back();
      } else {
        (c == '{' ? need_key : need_value) = true;
        continue;
      }
    } else {
      std::optional<Failure> f;
      if (c == '"') {
        std::string s;
        f = string(s);
        value = Value(std::move(s));
      } else if (c == '-' || is_digit(c)) {
        f = number(value);
      } else if (c == 't') {
        f = literal("true", Value(true), value);
      } else if (c == 'f') {
        f = literal("false", Value(false), value);
      } else if (c == 'n') {
        f = literal("null", Value(), value);
      } else {
        return Failure{"expected value", p_};
      }
      if (f) return f;
      value.set_span(begin, p_);
    }
    if (auto f = attach(value, need_value, need_key, done, root)) return f;
  }
  skip_blanks();
  if (!at_end()) return Failure{"trailing characters", p_};
  return std::nullopt;
}

}  // namespace

// In {"a":1} the brace, the string and the 1 make three starts, and the colon takes one off: two
// values.
std::size_t count_values(std::string_view text, std::size_t limit) {
  // Containers, strings and scalar runs, less one string per ":" (its key;
  // counted before its ":" is seen, hence the one to spare).
  std::size_t starts = 0;
  std::size_t keys = 0;
  const std::size_t n = text.size();
  auto within = [&] {
    // Text that is not JSON may have more colons than starts; the minimum keeps the difference
    // from wrapping.
    const std::size_t count = starts - std::min(keys, starts);
    // Means count <= limit + 1, written so that the largest possible limit does not overflow.
    return count <= limit || count - limit < 2;
  };
  for (std::size_t i = 0; i < n && within();) {
    const char c = text[i];
    if (c == '"') {
      ++starts;
      // The byte after a backslash is skipped, so an escaped quote does not end the string. An
      // unclosed string moves i past n, which ends the outer loop.
      for (++i; i < n && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (c == ':') {
      ++keys;
      ++i;
    } else if (c == '[' || c == '{') {
      ++starts;
      ++i;
    } else if (c == ']' || c == '}' || c == ',' || is_blank(c)) {
      ++i;
    } else {
      // The first byte is no delimiter or blank, so the run below advances at least once and the
      // loop cannot stall.
      ++starts;
      while (i < n && !is_blank(text[i]) && std::string_view("[]{},:\"").find(text[i]) == std::string_view::npos) ++i;
    }
  }
  return starts - std::min(keys, starts);
}

support::Result<Value> parse(std::string_view text, const ParseOptions& options) {
  Parser parser(text, options);
  Value root;
  if (auto failure = parser.run(root)) return Error(at_position(failure->message, text, failure->offset));
  return root;
}

}  // namespace support::json
