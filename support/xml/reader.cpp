/*
 * Turns UTF-8 text held in memory into a sequence of events, one for each call to next(). The
 * constructor scans the input once for the first byte that is not acceptable; next() then picks a
 * read_ method by looking at the bytes at pos_, and that method moves pos_ past what it read and
 * returns its event through emit(). Start tags push names on open_ and end tags pop them, which is
 * how nesting is checked. Syntax errors go through fail(), which stores the error in failed_ so
 * that later calls repeat it. Event data views input_, buffer_ or attributes_, and the latter two
 * are reused by later calls.
 */
#include "support/xml/reader.h"

#include <array>
#include <cstring>

#include <unordered_set>

#include <fmt/format.h>

namespace support::xml {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Non-ASCII characters are all accepted in names; the UTF-8 check covers them.
constexpr bool name_start_byte(unsigned char c) {
  // A colon counts as a name character, so `x:y` comes out as one name and prefixes are not
  // interpreted here.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
constexpr bool name_byte(unsigned char c) {
  return name_start_byte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Bit 0: may start a name; bit 1: may be in one.
constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
  std::array<std::uint8_t, 256> t{};
  // For example the entry for 'a' is 3, for '-' it is 2 (inside a name but not first) and for '<'
  // it is 0.
  for (unsigned c = 0; c < 256; ++c)
    t[c] = static_cast<std::uint8_t>((name_start_byte(static_cast<unsigned char>(c)) ? 1 : 0) |
                                     (name_byte(static_cast<unsigned char>(c)) ? 2 : 0));
  return t;
}();
// The cast matters where char is signed: a byte such as 0xC3 would otherwise be a negative index.
bool is_name_start(char c) { return kNameBytes[static_cast<unsigned char>(c)] & 1; }

// Bytes a run of text or an attribute value stops to look at.
constexpr std::array<bool, 256> kTextStops = [] {
  std::array<bool, 256> t{};
  // `]` is a stop only because it may begin `]]>`; read_text() looks closer and goes on if it does
  // not.
  t['<'] = t['&'] = t[']'] = true;
  return t;
}();
constexpr std::array<bool, 256> kValueStops = [] {
  std::array<bool, 256> t{};
  // Both quotes stop the scan because one table serves values in either quote; the loop in
  // read_start_tag() steps over the one that is not the delimiter.
  t['<'] = t['&'] = t['"'] = t['\''] = true;
  return t;
}();
bool is_name_char(char c) { return kNameBytes[static_cast<unsigned char>(c)] & 2; }

// Needed for character references, whose code points are computed from digits and so are not
// covered by the scan of the raw bytes. Surrogates, U+FFFE, U+FFFF and most control characters are
// refused.
bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Does not check `cp`, so the caller must have refused surrogates and values above 0x10FFFF.
// U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Offset of the first byte from `from` on that is not valid UTF-8 or not a
// character XML allows, or the input size; `message` says which.
size_t find_bad_character(std::string_view s, size_t from, std::string& message) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = from;
  while (i < n) {
    // Eight plain printable ASCII bytes at a time (no high bit, none below
    // U+0020); anything else goes through the byte-wise checks.
    if (i + 8 <= n) {
      uint64_t w;
      // Copying into a word avoids an unaligned read through a cast pointer.
      std::memcpy(&w, p + i, 8);
      constexpr uint64_t kHigh = 0x8080808080808080u;
      // A byte below 0x20 gets its high bit set by the subtraction, and a non-ASCII byte has it
      // set in `w` already. A borrow can only start at a byte below 0x20, which fails the test
      // anyway, so a zero result means all eight bytes are 0x20 to 0x7F. Tabs and line ends fail
      // it too and take the byte-wise path, which accepts them.
      if (((w | (w - 0x2020202020202020u)) & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) {
        message = fmt::format("Character U+{:04X} is not allowed in XML", c);
        return i;
      }
      ++i;
      continue;
    }
    // Stays 0 for bytes that cannot lead a sequence: continuation bytes, 0xC0 and 0xC1 (overlong
    // forms only) and anything from 0xF5 up.
    size_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    // A sequence cut off by the end of the input fails here, before the loop could read past the
    // end.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char b = p[i + k];
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms and surrogates: ED A0 80 decodes to 0xD800. Two-byte sequences need
    // no such check, since the lowest lead byte, 0xC2, already gives 0x80 or more.
    if (ok && len == 3) ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    // F4 90 80 80 decodes to 0x110000, just past the last code point, and is refused here.
    if (ok && len == 4) ok = cp >= 0x10000 && cp <= 0x10FFFF;
    if (!ok) {
      message = "Invalid UTF-8";
      return i;
    }
    if (cp == 0xFFFE || cp == 0xFFFF) {
      message = fmt::format("Character U+{:04X} is not allowed in XML", cp);
      return i;
    }
    i += len;
  }
  return n;
}

// Checks the pseudo-attributes of an XML declaration: version, then
// optionally encoding and standalone, in this order.
bool valid_declaration(std::string_view d) {
  // Shared by both lambdas as the read position; the declaration is valid only if it ends at the
  // end of `d`.
  size_t i = 0;
  // The result tells whether there was any whitespace, because two pseudo-attributes must be
  // separated by some.
  auto skip_space = [&] {
    size_t from = i;
    while (i < d.size() && is_space(d[i])) ++i;
    return i > from;
  };
  // On failure `i` is back where it was, so the caller can try another key at the same place.
  auto pseudo = [&](std::string_view key, std::string_view& value) {
    if (d.substr(i, key.size()) != key) return false;
    size_t save = i;
    i += key.size();
    skip_space();
    if (i >= d.size() || d[i] != '=') return (i = save), false;
    ++i;
    skip_space();
    if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return (i = save), false;
    char q = d[i++];
    size_t end = d.find(q, i);
    if (end == std::string_view::npos) return (i = save), false;
    value = d.substr(i, end - i);
    i = end + 1;
    return true;
  };
  std::string_view value;
  if (!pseudo("version", value)) return false;
  // Requires `1.` and at least one digit: `1.0` and `1.1` pass, `2.0` and a bare `1.` do not.
  if (value.size() < 3 || value.substr(0, 2) != "1.") return false;
  for (char c : value.substr(2))
    if (!is_digit(c)) return false;
  bool space = skip_space();
  // In `version="1.0"encoding="utf-8"` there is no space, so both optional parts are passed by and
  // the leftover text fails the final check. When encoding is absent, `space` stays true and
  // standalone may follow version directly.
  if (space && pseudo("encoding", value)) {
    if (value.empty() || !is_letter(value[0])) return false;
    for (char c : value)
      if (!is_letter(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') return false;
    space = skip_space();
  }
  if (space && pseudo("standalone", value)) {
    if (value != "yes" && value != "no") return false;
    skip_space();
  }
  // Text left over, such as an unknown key or one out of order, makes the declaration malformed.
  return i == d.size();
}

Event make_event(EventKind kind, size_t offset, std::string_view name = {}, std::string_view text = {}) {
  Event e;
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  e.text = text;
  return e;
}

// End of the name characters starting at `i`.
size_t name_end(std::string_view s, size_t i) {
  while (i < s.size() && is_name_char(s[i])) ++i;
  return i;
}

size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// The wording depends on the `#`: a character reference has a number that is refused, a name is
// merely not known.
std::string reference_error(std::string_view name) {
  if (!name.empty() && name[0] == '#') return fmt::format("Invalid character reference `&{};`", name);
  return fmt::format("Unknown entity `&{};`", name);
}

}  // namespace

// Matching is case-sensitive. The returned views point at string literals, so they outlive any
// reader.
std::optional<std::string_view> predefined_entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  return std::nullopt;
}

std::optional<std::string> resolve_reference(std::string_view name) {
  if (std::optional<std::string_view> text = predefined_entity(name)) return std::string(*text);
  // Also guarantees that `digits` below holds at least one character, so that digits[0] may be
  // read.
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  uint32_t base = 10;
  // Only a lowercase `x` selects hexadecimal; `#X41` stays decimal and is refused at the `X`.
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  uint32_t cp = 0;
  for (char c : digits) {
    uint32_t d;
    if (is_digit(c)) {
      d = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && is_hex_digit(c)) {
      // Setting bit 0x20 lowers the letter: 'B' becomes 'b', which gives 1 + 10 = 11.
      d = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    cp = cp * base + d;
    // Checking after each digit keeps the sum from overflowing: `cp` is at most 0x10FFFF before a
    // step, and sixteen times that plus 15 still fits in 32 bits.
    if (cp > 0x10FFFF) return std::nullopt;
  }
  // Catches numbers that parse but name no allowed character, such as `#0` and `#xD800`.
  if (!is_xml_char(cp)) return std::nullopt;
  std::string out;
  append_utf8(out, cp);
  return out;
}

// Keeps a view of `input`, so the caller must keep the text alive and unchanged as long as the
// reader or views into it are in use. After construction, bad_offset_ equal to the input size
// means that no bad byte was found.
Reader::Reader(std::string_view input, Options options) : input_(input), options_(options) {
  if (input_.starts_with(kBom)) pos_ = kBom.size();
  start_ = pos_;
  // Counting starts after the byte-order mark, so the mark takes up no column, although byte
  // offsets still include it.
  pos_cache_offset_ = start_;
  bad_offset_ = find_bad_character(input_, start_, bad_message_);
}

// Walks on from the last position asked for, so rising offsets cost one pass in total, while an
// earlier offset starts again from start_. It updates the cache although it is const, so calls on
// one reader must not run at the same time.
Position Reader::position(size_t offset) const {
  if (offset > input_.size()) offset = input_.size();
  if (offset < pos_cache_offset_) {
    pos_cache_offset_ = start_;
    pos_cache_ = Position{};
  }
  const auto* p = reinterpret_cast<const unsigned char*>(input_.data());
  Position pos = pos_cache_;
  for (size_t i = pos_cache_offset_; i < offset; ++i) {
    const unsigned char c = p[i];
    // A CR counts as a line end only when no LF follows; in CRLF the LF does the counting, so the
    // pair ends one line.
    if (c == '\n' || (c == '\r' && (i + 1 >= input_.size() || p[i + 1] != '\n'))) {
      ++pos.line;
      pos.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      // Continuation bytes are left out, so a character of several bytes takes one column.
      ++pos.column;
    }
  }
  // False only for an offset inside the byte-order mark; the cache then stays at start_ rather
  // than moving before it.
  if (offset >= pos_cache_offset_) {
    pos_cache_offset_ = offset;
    pos_cache_ = pos;
  }
  return pos;
}

// Only words the error. Unlike fail() it does not end the reading, which is why attribute_value()
// and end-tag recovery use it.
Error Reader::error_at(size_t offset, std::string_view message) const {
  Position pos = position(offset);
  return Error(fmt::format("{} at line {}, column {}", message, pos.line, pos.column));
}

Error Reader::fail(size_t offset, std::string_view message) {
  // Errors are reported in input order: a bad character before the point
  // where the syntax went wrong is the error.
  const bool bad_first = bad_offset_ < input_.size() && bad_offset_ <= offset;
  error_offset_ = bad_first ? bad_offset_ : offset;
  Error e = bad_first ? error_at(bad_offset_, bad_message_) : error_at(offset, message);
  failed_ = e;
  return e;
}

// Inline: every event goes through here.
inline Result<Event> Reader::emit(Event event) {
  // Callers must move pos_ past the event first, since the test covers the bytes before pos_. With
  // no bad byte, bad_offset_ is the input size, which pos_ does not exceed.
  if (bad_offset_ < pos_) return fail(bad_offset_, bad_message_);
  return event;
}

Result<Event> Reader::next() {
  if (failed_) return *failed_;
  if (pending_end_) {
    Event e = *pending_end_;
    pending_end_.reset();
    // The name is popped together with handing out the end event, so depth() still counts the
    // element while its start event is current.
    open_.pop_back();
    return e;
  }
  if (pos_ >= input_.size()) {
    // Reached when the bad byte lies in something passed over without emit(), such as a skipped
    // document type at the end of the input.
    if (bad_offset_ < input_.size()) return fail(bad_offset_, bad_message_);
    return make_event(EventKind::EndOfInput, input_.size());
  }
  if (options_.skip_document_type && input_.substr(pos_).starts_with("<!DOCTYPE")) {
    Status skipped = skip_document_type();
    if (!skipped) return std::move(skipped).error();
    return next();  // depth 1: the call above consumed every declaration in a row
  }
  const char c = input_[pos_];
  if (c == '<') return read_markup();
  // Must come before the test for `&`, so that a run starting with a reference is resolved as
  // well.
  if (options_.resolve_text_references) return read_text_run();
  if (c == '&') return read_reference();
  return read_text();
}

Status Reader::skip_document_type() {
  // Skips to the `>` that ends the declaration: quoted literals and the
  // internal subset (with its own literals, comments and processing
  // instructions) may hold `>` and `]`.
  const size_t n = input_.size();
  const auto unterminated = [&] {
    return fail(n, "Unexpected end of input inside a document type declaration");
  };
  // Past the nine characters of `<!DOCTYPE`.
  size_t i = pos_ + 9;
  bool in_subset = false;
  while (true) {
    if (i >= n) return unterminated();
    // Going on here, rather than returning, keeps next() from recursing once for each of a long
    // row of declarations. The 10 is the `>` plus the nine characters of the next `<!DOCTYPE`.
    if (!in_subset && input_[i] == '>' && input_.substr(i + 1).starts_with("<!DOCTYPE")) {
      i += 10;  // the next declaration follows at once: go on skipping
      continue;
    }
    const char c = input_[i];
    if (c == '"' || c == '\'') {
      const size_t close = input_.find(c, i + 1);
      if (close == std::string_view::npos) return unterminated();
      i = close + 1;
    } else if (in_subset && input_.substr(i, 4) == "<!--") {
      // Jumping over the comment as a whole keeps an apostrophe in it, as in `<!-- don't -->`,
      // from opening a literal.
      const size_t close = input_.find("-->", i + 4);
      if (close == std::string_view::npos) return unterminated();
      i = close + 3;
    } else if (in_subset && input_.substr(i, 2) == "<?") {
      const size_t close = input_.find("?>", i + 2);
      if (close == std::string_view::npos) return unterminated();
      i = close + 2;
    } else if (c == '[' && !in_subset) {
      in_subset = true;
      ++i;
    } else if (c == ']' && in_subset) {
      in_subset = false;
      ++i;
    } else if (c == '>' && !in_subset) {
      pos_ = i + 1;
      break;
    } else {
      ++i;
    }
  }
  return {};
}

Result<Event> Reader::read_markup() {
  const std::string_view rest = input_.substr(pos_);
  if (rest.starts_with("<?")) return read_processing_instruction();
  if (rest.starts_with("<!--")) return read_comment();
  if (rest.starts_with("<![CDATA[")) return read_cdata();
  if (rest.starts_with("<!DOCTYPE")) return fail(pos_, "Document type declarations are not supported");
  // Has to follow the more specific prefixes, which also begin with `<!`.
  if (rest.starts_with("<!")) return fail(pos_, "Expected `<!--` or `<![CDATA[` after `<!`");
  if (rest.starts_with("</")) return read_end_tag();
  return read_start_tag();
}

Result<Event> Reader::read_text() {
  const size_t start = pos_;
  size_t i = pos_;
  const size_t n = input_.size();
  while (i < n) {
    const char c = input_[i];
    if (!kTextStops[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    if (c == '<' || c == '&') break;
    // Tested at each `]`, so lone brackets as in `x]y]]z]` pass.
    if (input_.substr(i, 3) == "]]>") return fail(i, "`]]>` is not allowed in text");
    ++i;
  }
  pos_ = i;
  return emit(make_event(EventKind::Text, start, {}, input_.substr(start, i - start)));
}

Result<Event> Reader::read_text_run() {
  const size_t start = pos_;
  // Start of the input not yet copied to buffer_. For `a &amp; b` the buffer receives `a `, then
  // `&`, then the rest ` b`. A run without references is never copied and its event views the
  // input.
  size_t piece = pos_;
  bool copied = false;
  while (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (c == '<') break;
    if (c == ']' && input_.substr(pos_, 3) == "]]>") return fail(pos_, "`]]>` is not allowed in text");
    if (c != '&') {
      ++pos_;
      continue;
    }
    if (!copied) buffer_.clear();
    copied = true;
    buffer_.append(input_.substr(piece, pos_ - piece));
    size_t end = 0;
    Result<std::string_view> name = scan_reference(pos_, end);
    if (!name) return std::move(name).error();
    std::optional<std::string> text = resolve_reference(*name);
    // pos_ still stands on the `&` here, so the error points at the start of the reference.
    if (!text) return fail(pos_, reference_error(*name));
    buffer_ += *text;
    pos_ = piece = end;
  }
  if (!copied) return emit(make_event(EventKind::Text, start, {}, input_.substr(start, pos_ - start)));
  buffer_.append(input_.substr(piece, pos_ - piece));
  return emit(make_event(EventKind::Text, start, {}, buffer_));
}

// Checks only the form of a reference; whether the name is known is left to resolve_reference().
// For `&#65;` the result is `#65`.
Result<std::string_view> Reader::scan_reference(size_t at, size_t& end) {
  const size_t n = input_.size();
  size_t i = at + 1;
  if (i < n && input_[i] == '#') {
    ++i;
    const bool hex = i < n && input_[i] == 'x';
    if (hex) ++i;
    const size_t digits = i;
    while (i < n && (hex ? is_hex_digit(input_[i]) : is_digit(input_[i]))) ++i;
    if (i == digits) return fail(i, "Expected digits in a character reference");
  } else {
    if (i >= n || !is_name_start(input_[i])) return fail(i, "Expected an entity name after `&`");
    i = name_end(input_, i);
  }
  if (i >= n || input_[i] != ';') return fail(i, "Expected `;` to end the reference");
  end = i + 1;
  return input_.substr(at + 1, i - at - 1);
}

inline Result<std::string_view> Reader::scan_name(size_t& i, std::string_view missing) {
  if (i >= input_.size() || !is_name_start(input_[i])) return fail(i, missing);
  const size_t from = i;
  i = name_end(input_, i);
  return input_.substr(from, i - from);
}

Result<Event> Reader::read_reference() {
  const size_t start = pos_;
  size_t end = 0;
  Result<std::string_view> name = scan_reference(pos_, end);
  if (!name) return std::move(name).error();
  pos_ = end;
  return emit(make_event(EventKind::Reference, start, *name));
}

Result<Event> Reader::read_comment() {
  const size_t start = pos_;
  const size_t body = pos_ + 4;
  const size_t dashes = input_.find("--", body);
  // The second test handles a `--` that ends the input, where there is no third character to look
  // at.
  if (dashes == std::string_view::npos || dashes + 2 >= input_.size())
    return fail(input_.size(), "Unexpected end of input inside a comment");
  // The first `--` in the body must be the closing one, so `<!-- a --->` fails as well: its first
  // two dashes are followed by a dash.
  if (input_[dashes + 2] != '>') return fail(dashes, "`--` is not allowed inside a comment");
  pos_ = dashes + 3;
  return emit(make_event(EventKind::Comment, start, {}, input_.substr(body, dashes - body)));
}

Result<Event> Reader::read_cdata() {
  const size_t start = pos_;
  const size_t body = pos_ + 9;
  // The first `]]>` ends the section; in `x]]]>` the content is therefore `x]`.
  const size_t close = input_.find("]]>", body);
  if (close == std::string_view::npos)
    return fail(input_.size(), "Unexpected end of input inside a CDATA section");
  pos_ = close + 3;
  return emit(make_event(EventKind::CData, start, {}, input_.substr(body, close - body)));
}

Result<Event> Reader::read_processing_instruction() {
  const size_t start = pos_;
  const size_t n = input_.size();
  size_t i = pos_ + 2;
  const size_t target_start = i;
  Result<std::string_view> scanned = scan_name(i, "Expected a target name after `<?`");
  if (!scanned) return std::move(scanned).error();
  const std::string_view target = *scanned;
  size_t data_start = i;
  size_t close = i;
  // For `<?pi?>` data_start and close both stay at the `?`, which gives empty data.
  if (input_.substr(i, 2) != "?>") {
    if (i < n && !is_space(input_[i]))
      return fail(i, "Expected whitespace after the processing instruction target");
    i = skip_space(input_, i);
    data_start = i;
    close = input_.find("?>", i);
    if (close == std::string_view::npos)
      return fail(n, "Unexpected end of input inside a processing instruction");
  }
  pos_ = close + 2;
  const std::string_view data = input_.substr(data_start, close - data_start);
  const bool xml_target = target.size() == 3 && (target[0] | 0x20) == 'x' &&
                          (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
  if (!xml_target) return emit(make_event(EventKind::ProcessingInstruction, start, target, data));
  if (target != "xml")
    return fail(target_start, fmt::format("The processing instruction target `{}` is reserved", target));
  // Compared with start_ and not 0, so a declaration may follow a byte-order mark but not a space.
  if (start != start_) return fail(start, "An XML declaration is only allowed at the start of the input");
  if (!valid_declaration(data)) return fail(start, "Malformed XML declaration");
  return emit(make_event(EventKind::Declaration, start, {}, data));
}

Result<Event> Reader::read_end_tag() {
  const size_t start = pos_;
  const size_t n = input_.size();
  size_t i = pos_ + 2;
  Result<std::string_view> scanned = scan_name(i, "Expected an element name after `</`");
  if (!scanned) return std::move(scanned).error();
  const std::string_view name = *scanned;
  i = skip_space(input_, i);
  if (i >= n) return fail(n, "Unexpected end of input inside an end tag");
  if (input_[i] != '>') return fail(i, fmt::format("Expected `>` to close the end tag `</{}`", name));
  // A bad byte at or before the tag takes the ordinary path instead, which ends in the error for
  // that byte. Recovery applies whatever check_end_tags says.
  if (options_.recover_end_tags && (open_.empty() || open_.back() != name) &&
      !(bad_offset_ < input_.size() && bad_offset_ <= start)) {
    // Sets the offset by hand and leaves failed_ empty, so the next call to next() reads on.
    error_offset_ = start;
    Error e = open_.empty()
                  ? error_at(start, fmt::format("End tag `</{}>` without a start tag", name))
                  : error_at(start, fmt::format("Mismatched end tag: expected `</{}>`, found `</{}>`",
                                                open_.back(), name));
    // Nesting is capped, so this search is bounded.
    for (size_t k = open_.size(); k-- > 0;) {
      if (open_[k] != name) continue;
      // Drops the named element and those inside it: with `a` and `b` open, `</a>` leaves nothing
      // open. If no name matches, open_ is unchanged.
      open_.resize(k);
      break;
    }
    pos_ = i + 1;
    return e;
  }
  // With nothing open and recovery off, a stray end tag is passed on as an ordinary event.
  if (!open_.empty()) {
    if (options_.check_end_tags && open_.back() != name)
      return fail(start, fmt::format("Mismatched end tag: expected `</{}>`, found `</{}>`",
                                     open_.back(), name));
    open_.pop_back();
  }
  pos_ = i + 1;
  return emit(make_event(EventKind::EndElement, start, name));
}

Result<Event> Reader::read_start_tag() {
  const size_t start = pos_;
  const size_t n = input_.size();
  size_t i = pos_ + 1;
  Result<std::string_view> scanned = scan_name(i, "Expected an element name after `<`");
  if (!scanned) return std::move(scanned).error();
  const std::string_view name = *scanned;
  // Tested before it is known whether the tag is empty, so `<c/>` is also refused once max_depth
  // elements are open.
  if (open_.size() >= options_.max_depth)
    return fail(start, fmt::format("Elements are nested deeper than {} levels", options_.max_depth));

  // Invalidates the attributes of the previous event, which view this vector.
  attributes_.clear();
  bool empty = false;
  while (true) {
    const size_t space_start = i;
    i = skip_space(input_, i);
    // Remembered because whitespace is optional before `>` and `/>` but required before an
    // attribute name.
    const bool had_space = i > space_start;
    if (i >= n) return fail(n, "Unexpected end of input inside a start tag");
    const char c = input_[i];
    if (c == '>') {
      ++i;
      break;
    }
    if (c == '/') {
      if (i + 1 >= n) return fail(n, "Unexpected end of input inside a start tag");
      if (input_[i + 1] != '>') return fail(i + 1, "Expected `>` after `/`");
      i += 2;
      empty = true;
      break;
    }
    if (!is_name_start(c))
      return fail(i, fmt::format("Expected an attribute name or the end of the start tag `<{}`", name));
    if (!had_space) return fail(i, "Expected whitespace before an attribute name");

    const size_t attr_start = i;
    i = name_end(input_, i);
    const std::string_view attr_name = input_.substr(attr_start, i - attr_start);
    i = skip_space(input_, i);
    if (i >= n) return fail(n, "Unexpected end of input inside a start tag");
    if (input_[i] != '=')
      return fail(i, fmt::format("Expected `=` after the attribute name `{}`", attr_name));
    i = skip_space(input_, i + 1);
    if (i >= n) return fail(n, "Unexpected end of input inside a start tag");
    const char quote = input_[i];
    if (quote != '"' && quote != '\'')
      return fail(i, fmt::format("Expected a quoted value for the attribute `{}`", attr_name));
    const size_t value_start = ++i;
    while (true) {
      if (i >= n) return fail(n, "Unexpected end of input inside an attribute value");
      const char v = input_[i];
      if (!kValueStops[static_cast<unsigned char>(v)]) {
        ++i;
        continue;
      }
      if (v == quote) break;
      if (v == '<') return fail(i, "`<` is not allowed in an attribute value");
      if (v == '&') {
        size_t end = 0;
        // Only the syntax is checked here; an unknown entity surfaces when attribute_value() is
        // called.
        Result<std::string_view> ref = scan_reference(i, end);
        if (!ref) return std::move(ref).error();
        i = end;
        continue;
      }
      ++i;
    }
    // A repeated name is not noticed here; callers can check the list with
    // find_repeated_attribute().
    attributes_.push_back(Attribute{attr_name, input_.substr(value_start, i - value_start),
                                    attr_start, value_start});
    ++i;
  }
  pos_ = i;

  const bool expand = empty && options_.expand_empty_elements;
  Event e = make_event(empty && !expand ? EventKind::EmptyElement : EventKind::StartElement, start, name);
  // Taken only after the last push_back, since growing the vector would leave an earlier span
  // dangling.
  e.attributes = attributes_;
  if (!empty || expand) open_.push_back(name);
  // Held for the next call to next(), which also pops the name pushed above. Both events carry the
  // offset of the one tag.
  if (expand) pending_end_ = make_event(EventKind::EndElement, start, name);
  return emit(e);
}

// A failure here leaves the reader usable. The attribute must come from this reader, because
// errors are located through its offsets into the input.
Result<std::string> Reader::attribute_value(const Attribute& attribute) const {
  const std::string_view raw = attribute.raw_value;
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos)
      return error_at(attribute.value_offset + amp, "Expected `;` to end the reference");
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    std::optional<std::string> text = resolve_reference(name);
    if (!text) return error_at(attribute.value_offset + amp, reference_error(name));
    // Resolved text is not looked at again, so `&amp;lt;` yields `&lt;` and not `<`.
    out += *text;
    i = semi + 1;
  }
  return out;
}

// The result points into the caller's list and lives no longer than that list does.
const Attribute* find_repeated_attribute(std::span<const Attribute> attributes) {
  // Short lists, the common case, need no table.
  if (attributes.size() <= 8) {
    // The outer loop runs over the later element, so the first repeat in list order is found, as
    // in the table version. Eight names need at most 28 comparisons.
    for (size_t k = 1; k < attributes.size(); ++k)
      for (size_t j = 0; j < k; ++j)
        if (attributes[j].name == attributes[k].name) return &attributes[k];
    return nullptr;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(attributes.size());
  for (const Attribute& a : attributes)
    if (!seen.insert(a.name).second) return &a;
  return nullptr;
}

}  // namespace support::xml
