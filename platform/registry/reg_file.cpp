/*
 * Reads a registry export file into a memory registry and writes it back after changes. Loading
 * decodes the bytes to UTF-8, splits them into lines and parses these section by section, with
 * problems in the text reported by file and line. The encoding and line-ending style found on the
 * way in are remembered and used again on the way out. The loaded registry gets a persist hook
 * that formats the whole tree and replaces the file, so each successful write through a key has
 * also reached the file.
 */
#include "platform/registry/reg_file.h"


#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/fs/local_file.h"
#include "platform/fs/linux_file_system.h"
#include "platform/registry/utf.h"
#include "support/core/name_hash.h"

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Counts from 1. For a bad byte at offset 5, right after "ab\ncd", one line break lies before it
// and the answer is 2.
size_t line_of(std::string_view text, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

support::Error at(std::string_view file, size_t line, std::string_view reason) {
  return support::Error(fmt::format("{}:{}: {}", file, line, reason));
}

// The file's bytes as UTF-8 text, and the encoding they came in.
support::Result<std::pair<std::string, TextEncoding>> decode(std::string_view bytes, std::string_view file) {
  auto utf16 = [&](std::string_view body, bool le) -> support::Result<std::pair<std::string, TextEncoding>> {
    std::u16string units;
    units.reserve(body.size() / 2);
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
      auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
      // Little-endian bytes 41 00 and big-endian bytes 00 41 both become the unit 0x0041.
      units += static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
    }
    size_t line = 1;
    for (size_t i = 0; i < units.size(); ++i) {
      char16_t u = units[i];
      if (u == u'\n') ++line;
      bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
      // A high surrogate directly followed by a low one is a valid pair; the low half is skipped,
      // or the next round would report it as unpaired.
      if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        return at(file, line, "invalid UTF-16 text (unpaired surrogate)");
      }
    }
    // The loop that built the units left out an odd last byte, so it is refused here instead of
    // being silently dropped.
    if (body.size() % 2 != 0) return at(file, line, "invalid UTF-16 text (odd number of bytes)");
    // The conversion result is dereferenced without a check, relying on the scan above having
    // refused unpaired surrogates.
    return std::pair{*utf16_to_utf8(units), le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be};
  };
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return utf16(bytes.substr(2), false);
  // Without a UTF-16 mark the text has to be UTF-8. Whether it had a mark of its own is recorded
  // so that writing can restore it.
  TextEncoding enc = TextEncoding::Utf8;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    enc = TextEncoding::Utf8Bom;
  }
  size_t bad = utf8_invalid_offset(bytes);
  if (bad != std::string_view::npos) return at(file, line_of(bytes, bad), "invalid UTF-8 text");
  return std::pair{std::string(bytes), enc};
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `s` (which begins with '"'), leaving
// `s` after the closing quote. Only \\ and \" are escapes.
support::Result<std::string> quoted(std::string_view& s, std::string_view file, size_t line) {
  // From "a\"b"=1 this returns a"b and leaves =1 in s. The loop starts at 1 to step over the
  // opening quote.
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the text counts as
      // unterminated.
      if (i + 1 >= s.size()) break;
      char e = s[++i];
      if (e != '\\' && e != '"') return at(file, line, fmt::format("unknown escape \"\\{}\" in a quoted text", e));
      out += e;
    } else {
      out += c;
    }
  }
  return at(file, line, "unterminated quoted text");
}

// An empty list is valid and gives no bytes, as in "hex:". The list "0a,f" gives 10 and 15, while
// a trailing comma leaves an empty item and is refused.
support::Result<std::vector<uint8_t>> hex_bytes(std::string_view s, std::string_view file, size_t line) {
  std::vector<uint8_t> out;
  s = trim(s);
  if (s.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    std::string_view item = trim(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (item.empty() || item.size() > 2 || hex_digit(item[0]) < 0 || (item.size() == 2 && hex_digit(item[1]) < 0))
      return at(file, line, fmt::format("bad byte \"{}\" in a hex list", item));
    out.push_back(static_cast<uint8_t>(item.size() == 1 ? hex_digit(item[0])
                                                        : hex_digit(item[0]) * 16 + hex_digit(item[1])));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Carries the state between lines: section() sets root and path, and value() stores into that key
// until the next section. The lines are views, so the text they were cut from must outlive the
// parser.
struct Parser {
  std::string_view file;
  std::vector<std::string_view> lines;
  MemoryRegistry registry;
  bool in_section = false;
  Root root = Root::CurrentUser;
  std::string path;

  support::Status section(std::string_view text, size_t line) {
    // run() passes a trimmed line that starts with "[". A lone "[" fails here too, so the text
    // below has at least two characters and the substr length cannot wrap.
    if (text.back() != ']') return at(file, line, "a key section must end with \"]\"");
    std::string_view inner = text.substr(1, text.size() - 2);
    if (!inner.empty() && inner.front() == '-') return at(file, line, "deleting keys is not supported");
    std::string_view root_text = inner.substr(0, inner.find('\\'));
    bool found = false;
    for (size_t r = 0; r < kRootCount; ++r) {
      if (support::names_equal(root_text, root_name(static_cast<Root>(r)))) {
        root = static_cast<Root>(r);
        found = true;
      }
    }
    if (!found) return at(file, line, fmt::format("unknown root key \"{}\"", root_text));
    // For a section naming only a root, path stays empty and the values that follow are stored on
    // the root itself.
    path = root_text.size() < inner.size() ? std::string(inner.substr(root_text.size() + 1)) : std::string();
    if (!path.empty() && path.back() == '\\') path.pop_back();
    // The registry's builders panic on a path they refuse, so a bad path in a file has to become
    // an ordinary error here. The last test catches a root followed by nothing but a backslash.
    if (path.find("\\\\") != std::string::npos || (!path.empty() && path.front() == '\\') ||
        (root_text.size() < inner.size() && path.empty()))
      return at(file, line, fmt::format("empty key name in \"{}\"", inner));
    if (!path.empty()) {
      // One more name than separators: "A\B\C" has two backslashes and is 3 levels deep.
      const size_t depth = static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1;
      if (depth > kMaxKeyDepth)
        return at(file, line, fmt::format("the key path is {} levels deep; the registry allows {}", depth, kMaxKeyDepth));
      // Added even if no value follows, so that a key without values exists after loading.
      registry.add_key(root, path);
    }
    in_section = true;
    return {};
  }

  // Parses the value starting at lines[i]; advances i past its continuation lines.
  support::Status value(size_t& i) {
    // Kept from before i moves, so errors in a continued hex list name the line where the value
    // started.
    const size_t line = i + 1;
    if (!in_section) return at(file, line, "value outside of a key section");
    std::string_view s = trim(lines[i]);
    std::string name;
    if (s.front() == '@') {
      // The name stays empty, which is how the key's default value is stored; append_value() turns
      // an empty name back into "@".
      s.remove_prefix(1);
    } else {
      auto n = quoted(s, file, line);
      if (!n) return std::move(n).error();
      name = std::move(*n);
    }
    s = trim(s);
    if (s.empty() || s.front() != '=') return at(file, line, "expected \"=\" after the value name");
    s = trim(s.substr(1));
    if (s.empty()) return at(file, line, "missing value data");
    Value value;
    if (s.front() == '"') {
      auto text = quoted(s, file, line);
      if (!text) return std::move(text).error();
      if (!trim(s).empty()) return at(file, line, fmt::format("unexpected text \"{}\" after the value", trim(s)));
      value = Value::string(*text);
    } else if (s.starts_with("dword:")) {
      // At most 8 hex digits fit in 32 bits, so the sum below cannot overflow. "dword:1f" gives 1
      // * 16 + 15 = 31. A space after the colon is refused as a bad digit.
      std::string_view digits = s.substr(6);
      if (digits.empty() || digits.size() > 8) return at(file, line, "a dword value needs 1 to 8 hex digits");
      uint32_t n = 0;
      for (char c : digits) {
        if (hex_digit(c) < 0) return at(file, line, fmt::format("bad dword value \"{}\"", digits));
        n = n * 16 + static_cast<uint32_t>(hex_digit(c));
      }
      value = Value::dword(n);
    } else if (s.starts_with("hex")) {
      uint32_t type = static_cast<uint32_t>(ValueType::Binary);
      s.remove_prefix(3);
      if (!s.empty() && s.front() == '(') {
        size_t close = s.find(')');
        // A missing ")" gives an empty type, which the next check refuses, so close is a real
        // position when it is used further down.
        std::string_view t = close == std::string_view::npos ? std::string_view() : s.substr(1, close - 1);
        if (t.empty() || t.size() > 8) return at(file, line, "bad value type in \"hex(...)\"");
        type = 0;
        // The type is written in hexadecimal, so "hex(b):" means type 11. Plain "hex:" keeps the
        // binary type set above.
        for (char c : t) {
          if (hex_digit(c) < 0) return at(file, line, "bad value type in \"hex(...)\"");
          type = type * 16 + static_cast<uint32_t>(hex_digit(c));
        }
        s.remove_prefix(close + 1);
      }
      if (s.empty() || s.front() != ':') return at(file, line, "expected \":\" after \"hex\"");
      s.remove_prefix(1);
      std::string list(trim(s));
      // Joins the lines before any byte is parsed: "01,\" followed by "02" becomes "01,02". The
      // appended line may itself end in a backslash, which keeps the loop going.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        // The file's last line break leaves one empty line behind.
        const bool at_end = i + 1 >= lines.size() || (i + 2 == lines.size() && trim(lines[i + 1]).empty());
        if (at_end) return at(file, line, "a hex list ends with a continuation at the end of the file");
        std::string_view next = trim(lines[++i]);
        // i has already moved to the empty line, so i + 1 is that line's own number.
        if (next.empty()) return at(file, i + 1, "a hex list continues onto an empty line");
        list += next;
      }
      auto bytes = hex_bytes(list, file, line);
      if (!bytes) return std::move(bytes).error();
      // The type number is kept as read, even if ValueType has no name for it, and append_value()
      // can write it back as "hex(n):".
      value = Value{static_cast<ValueType>(type), std::move(*bytes)};
    } else if (s == "-") {
      return at(file, line, "deleting values is not supported");
    } else {
      return at(file, line, fmt::format("unknown value data \"{}\"", s));
    }
    // If a section repeats a value name, the later data wins.
    registry.set_value(root, path, name, std::move(value));
    return {};
  }

  support::Status run() {
    if (lines.empty() || trim(lines[0]) != kHeader)
      return at(file, 1, fmt::format("not a registry export: the first line must be \"{}\"", kHeader));
    // Starts after the header. value() may advance i over continuation lines, leaving it on the
    // last one it used, so the increment lands on the first unread line.
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string_view s = trim(lines[i]);
      // Comment lines are not stored anywhere, so a file written back later does not contain them.
      if (s.empty() || s.front() == ';') continue;
      if (s.front() == '[') {
        SUPPORT_TRY(section(s, i + 1));
      } else if (s.front() == '@' || s.front() == '"') {
        SUPPORT_TRY(value(i));
      } else {
        return at(file, i + 1, fmt::format("unexpected text \"{}\"", s));
      }
    }
    return {};
  }
};

// The inverse of quoted(): a"b becomes "a\"b". Only the two characters that quoted() accepts after
// a backslash are escaped.
void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// The "..." form when it reads back to the same bytes.
std::optional<std::string> plain_string(const Value& v) {
  if (v.type != ValueType::String) return std::nullopt;
  auto text = value_text(v);
  // A quoted text has to stay on one line and has no escape for a line break or NUL, so such
  // strings take the hex form. The explicit length 3 is needed because the search set itself
  // starts with a NUL.
  if (!text || text->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  // Encodes the text again and compares, so string data that the quoted form would not restore
  // exactly goes out as hex bytes.
  if (Value::string(*text) != v) return std::nullopt;
  return std::move(*text);
}

// Picks the most readable form that value() reads back as the same data. A dword of 31 becomes
// "dword:0000001f"; dword data that is not 4 bytes long falls through to the typed hex list.
void append_value(std::string& out, const NamedValue& nv) {
  if (nv.name.empty())
    out += '@';
  else
    append_escaped(out, nv.name);
  out += '=';
  const Value& v = nv.value;
  if (auto text = plain_string(v)) {
    append_escaped(out, *text);
  } else if (v.type == ValueType::Dword && v.data.size() == 4) {
    out += fmt::format("dword:{:08x}", *value_dword(v));
  } else {
    // Binary bytes 10 and 15 give "hex:0a,0f". The list is written on one line without
    // continuations, and empty data leaves nothing after the colon, which hex_bytes() accepts.
    out += v.type == ValueType::Binary ? std::string("hex:") : fmt::format("hex({:x}):", static_cast<uint32_t>(v.type));
    for (size_t i = 0; i < v.data.size(); ++i) {
      if (i) out += ',';
      out += fmt::format("{:02x}", v.data[i]);
    }
  }
  out += '\n';
}

// The caller builds its text with plain "\n" breaks. They are widened to "\r\n" before the
// encoding step, so the added characters are converted along with the rest.
std::string encode(std::string_view text, ExportFormat format) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n' && format.crlf) lines += '\r';
    lines += c;
  }
  switch (format.encoding) {
    case TextEncoding::Utf8: return lines;
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + lines;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
      bool le = format.encoding == TextEncoding::Utf16Le;
      std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t u : utf8_to_utf16(lines)) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        // Byte order follows the mark written first: "A" goes out as 41 00 in little-endian and 00
        // 41 in big-endian.
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      return out;
    }
  }
  return lines;
}

// One replacing write for every file the program owns: a reader sees the
// old or the new registry, never a mixture.
RegStatus write_atomically(const std::string& path, std::string_view bytes) {
  // The cause goes into the detail as text, because RegError holds only a code and a string.
  support::Status written = platform::fs::write_replacing(path, bytes);
  if (!written)
    return RegError(kErrorRegistryIoFailed, fmt::format("cannot write registry file {}: {}", path, written.error().message()));
  return {};
}

}  // namespace

support::Result<ParsedExport> parse_registry_export(std::string_view bytes, std::string_view file_name) {
  auto decoded = decode(bytes, file_name);
  if (!decoded) return std::move(decoded).error();
  const std::string& text = decoded->first;
  // The parser's lines point into text, which belongs to decoded and lives until this function
  // returns.
  Parser p{file_name, {}, {}, false, Root::CurrentUser, {}};
  bool crlf = false;
  size_t start = 0;
  // Using <= gives a text ending in a line break one last empty line, which the continuation check
  // in value() allows for. Empty input also yields one line, so it fails as a missing header.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      // A single line ending in "\r\n" is enough: a file with mixed endings is written back with
      // "\r\n" throughout.
      crlf = true;
    }
    p.lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  SUPPORT_TRY(p.run());
  return ParsedExport{std::move(p.registry), ExportFormat{decoded->second, crlf}};
}

std::string format_registry_export(const MemoryRegistry::Contents& contents, ExportFormat format) {
  std::string text(kHeader);
  text += "\n\n";
  // A key without values still gets its section line, otherwise it would be lost on the next load.
  // Each section names its full path, as in "[root\A\B]", so it can be read without its parent.
  contents.for_each_key([&](Root root, std::string_view path, const std::vector<NamedValue>& values) {
    text += path.empty() ? fmt::format("[{}]\n", root_name(root)) : fmt::format("[{}\\{}]\n", root_name(root), path);
    for (const auto& v : values) append_value(text, v);
    text += '\n';
  });
  return encode(text, format);
}

support::Result<std::unique_ptr<MemoryRegistry>> load_registry_file(const std::string& path) {
  // Regular files only, never blocking (a FIFO is refused) and within the size cap.
  auto bytes = platform::fs::LinuxFileSystem().read_bytes(path);
  if (!bytes) return std::move(bytes).error();
  auto parsed = parse_registry_export(*bytes, path);
  if (!parsed) return std::move(parsed).error();
  auto registry = std::make_unique<MemoryRegistry>(std::move(parsed->registry));
  ExportFormat format = parsed->format;
  // Set on the finished registry. Path and format are captured by value because the hook lives in
  // the shared store, which open keys can keep alive after the registry object is gone. A failed
  // write is returned from here, and the key that made the change then restores its old values.
  registry->set_persist_hook([path, format](const MemoryRegistry::Contents& contents) {
    return write_atomically(path, format_registry_export(contents, format));
  });
  return registry;
}

}  // namespace platform::registry
