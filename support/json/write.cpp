/*
 * Turns a tree of JSON values into text, appending to one string that is handed down the
 * recursion. The recursive write chooses by kind: strings and object keys go through
 * append_quoted, numbers through append_number, which leaves finite doubles to format_double. The
 * public entry points differ in the indent they pass, 0 for compact and 2 for pretty text.
 */
#include "support/json/write.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/utf8/utf8.h"

namespace support::json {

std::string format_double(double d) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // The shortest form of 100 is "100", which gets ".0"; "1e+300" is left alone. The n in the set
  // catches inf and nan, which stay as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

namespace {

// None of the eight bytes at `p` is a control character, a quote, a
// backslash or outside ASCII. Exact: a byte's high bit in each term is set
// only by a byte of its kind (no borrow crosses a byte without one).
bool plain_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
  // For a control byte such as 0x1f, subtracting 0x20 wraps to 0xff and sets the high bit; for 'A'
  // (0x41) it gives 0x21 and does not. A quote or backslash is 0 after its xor, so subtracting one
  // sets the high bit there.
  const std::uint64_t found =
      w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
  return (found & kHigh) == 0;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Characters written as they are go out a run at a time, found eight
    // at a time while they last.
    std::size_t run = i;
    while (run + 8 <= text.size() && plain_word(text.data() + run)) run += 8;
    // Finishes the run bytewise: the tail shorter than eight bytes, or the plain bytes ahead of
    // the special one in a word that failed. The tests must match those of plain_word.
    while (run < text.size()) {
      const auto r = static_cast<unsigned char>(text[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
      ++run;
    }
    if (run != i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const utf8::Step s = utf8::step(text, i);
      // Invalid input also advances by s.length, so the loop relies on step reporting at least one
      // byte for it.
      if (s.code == utf8::kInvalidCode)
        out += "\xEF\xBF\xBD";
      else
        out.append(text.substr(i, s.length));
      i += s.length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

namespace {

void append_number(std::string& out, const Value& v) {
  // The longest integers, 18446744073709551615 and -9223372036854775808, take 20 characters, so 32
  // bytes are enough.
  char buf[32];
  switch (v.kind()) {
    case Kind::Unsigned: {
      const auto r = std::to_chars(buf, buf + sizeof buf, v.as_unsigned());
      out.append(buf, r.ptr);
      break;
    }
    case Kind::Signed: {
      const auto r = std::to_chars(buf, buf + sizeof buf, v.as_signed());
      out.append(buf, r.ptr);
      break;
    }
    default: {
      const double d = v.as_double();
      if (std::isfinite(d))
        out += format_double(d);
      else
        out += "null";
    }
  }
}

// `indent` < 0: compact.
void write(std::string& out, const Value& v, int indent, int level) {
  // Called only with a positive indent; level 2 at indent 2 gives four blanks. An indent of 0 is
  // compact too.
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<std::size_t>(lvl * indent), ' ');
  };
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: append_number(out, v); break;
    case Kind::String: append_quoted(out, v.as_string()); break;
    case Kind::Array: {
      const Array& a = v.as_array();
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i != 0) out += ',';
        if (indent > 0) newline(level + 1);
        write(out, a[i], indent, level + 1);
      }
      if (indent > 0 && !a.empty()) newline(level);
      out += ']';
      break;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      out += '{';
      bool first = true;
      // Keys that were kept twice are written twice, each at its place.
      for (const Member& m : o) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(level + 1);
        append_quoted(out, m.key);
        out += indent > 0 ? ": " : ":";
        write(out, m.value, indent, level + 1);
      }
      if (indent > 0 && !o.empty()) newline(level);
      out += '}';
      break;
    }
  }
}

}  // namespace

void append_text(std::string& out, const Value& value) { write(out, value, 0, 0); }

std::string to_text(const Value& value) {
  std::string out;
  write(out, value, 0, 0);
  return out;
}

std::string to_pretty_text(const Value& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

}  // namespace support::json
