#include "korvex/xmldoc/replace_summary.h"

#include <fmt/format.h>

#include <cstdint>

#include "support/xml/reader.h"

namespace korvex::xmldoc {

namespace {

// Decodes one UTF-8 sequence at `i`; false when it is not valid.
bool decode_utf8(std::string_view s, size_t& i, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return false;
  i += len;
  return true;
}

bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

struct SummaryScan {
  bool valid_utf8 = true;
  size_t bad_offset = 0;
  bool has_content = false;
};

SummaryScan scan(std::string_view s) {
  SummaryScan out;
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t at = i;
    if (!decode_utf8(s, i, cp)) {
      out.valid_utf8 = false;
      out.bad_offset = at;
      return out;
    }
    if (!is_unicode_space(cp)) out.has_content = true;
  }
  return out;
}

}  // namespace

support::Result<std::string> replace_summary(std::optional<std::string_view> existing, std::string_view summary) {
  SummaryScan s = scan(summary);
  if (!s.valid_utf8) {
    return support::Error(fmt::format("Invalid UTF-8 in the summary text at byte {}", s.bad_offset));
  }
  std::string out;
  if (s.has_content) out.assign(summary);

  // Every kept event is copied from the input exactly as written: events
  // tile the input, so an event's text runs up to the next event's offset.
  const std::string_view input = existing.value_or(std::string_view{});
  support::xml::Reader reader(input);
  std::optional<size_t> keep_from;
  while (true) {
    auto ev = reader.next();
    if (!ev) return std::move(ev).error();
    if (keep_from) {
      out.append(input.substr(*keep_from, ev->offset - *keep_from));
      keep_from.reset();
    }
    if (ev->kind == support::xml::EventKind::EndOfInput) break;
    if (ev->kind == support::xml::EventKind::StartElement && ev->name == "summary") {
      const size_t depth = reader.depth();
      const size_t start = ev->offset;
      while (true) {
        auto inner = reader.next();
        if (!inner) return std::move(inner).error();
        if (inner->kind == support::xml::EventKind::EndOfInput) {
          auto pos = reader.position(start);
          return support::Error(fmt::format(
              "Unexpected end of input: element `summary` opened at line {}, column {} is not closed", pos.line,
              pos.column));
        }
        if (inner->kind == support::xml::EventKind::EndElement && reader.depth() + 1 == depth) break;
      }
      continue;
    }
    keep_from = ev->offset;
  }
  return out;
}

}  // namespace korvex::xmldoc
