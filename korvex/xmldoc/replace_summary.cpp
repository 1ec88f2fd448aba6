#include "korvex/xmldoc/replace_summary.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "korvex/utils/utf8.h"
#include "support/xml/reader.h"

namespace korvex::xmldoc {

namespace {

bool is_unicode_space(char32_t cp) {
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
    korvex::utils::Utf8Step step = korvex::utils::utf8_step(s, i);
    if (step.code == korvex::utils::kInvalidCode) {
      out.valid_utf8 = false;
      out.bad_offset = i;
      return out;
    }
    if (!is_unicode_space(step.code)) out.has_content = true;
    i += step.length;
  }
  return out;
}

// The name of the start tag at the front of `tag` ("<name ...").
std::string_view element_name(std::string_view tag) {
  size_t end = 1;
  while (end < tag.size() && tag[end] != '>' && tag[end] != '/' && !is_unicode_space(static_cast<unsigned char>(tag[end])))
    ++end;
  return tag.substr(1, end - 1);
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
  // npos: nothing pending (a plain offset keeps GCC's -O1 flow analysis quiet).
  // The reader passes elements left open and end tags without a start on;
  // kept as they are, they would make the saved comment malformed.
  std::vector<size_t> open_at;  // offsets of the open start tags (bounded by the reader's depth limit)
  auto not_closed = [&](std::string_view name, size_t offset) {
    auto pos = reader.position(offset);
    return support::Error(fmt::format("Unexpected end of input: element `{}` opened at line {}, column {} is not closed",
                                      name, pos.line, pos.column));
  };
  size_t keep_from = std::string_view::npos;
  while (true) {
    auto ev = reader.next();
    if (!ev) return std::move(ev).error();
    if (keep_from != std::string_view::npos) {
      out.append(input.substr(keep_from, ev->offset - keep_from));
      keep_from = std::string_view::npos;
    }
    if (ev->kind == support::xml::EventKind::EndOfInput) {
      if (!open_at.empty()) {
        const size_t at = open_at.back();
        return not_closed(element_name(input.substr(at)), at);
      }
      break;
    }
    if (ev->kind == support::xml::EventKind::StartElement && ev->name == "summary") {
      const size_t depth = reader.depth();
      const size_t start = ev->offset;
      while (true) {
        auto inner = reader.next();
        if (!inner) return std::move(inner).error();
        if (inner->kind == support::xml::EventKind::EndOfInput) return not_closed("summary", start);
        if (inner->kind == support::xml::EventKind::EndElement && reader.depth() + 1 == depth) break;
      }
      continue;
    }
    if (ev->kind == support::xml::EventKind::StartElement) {
      open_at.push_back(ev->offset);
    } else if (ev->kind == support::xml::EventKind::EndElement) {
      if (open_at.empty()) {
        auto pos = reader.position(ev->offset);
        return support::Error(fmt::format("Unexpected end tag `</{}>` at line {}, column {}: no element is open",
                                          ev->name, pos.line, pos.column));
      }
      open_at.pop_back();
    }
    keep_from = ev->offset;
  }
  return out;
}

}  // namespace korvex::xmldoc
